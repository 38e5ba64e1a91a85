// Runs in the page (puppeteer sends the function's source, so it uses nothing from outside):
// finds the texts of Smart slides that an editable PPTX can carry as positioned text boxes,
// measures each one where the browser laid it out, and then paints those texts transparent,
// so that a picture of the slide taken afterwards holds everything but them.
//
// A text is taken when it is a block of plain inline content (text, spans, links, line breaks)
// that PowerPoint can show the same way: not rotated or scaled, not clipped, not painted with a
// gradient or stroke, not behind a filter or blend, without generated content or list markers,
// and whole inside its slide. Everything else stays in the picture, where it looks as it did.
export function measureSmartTexts() {
  const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const colours = new Map();
  // The computed colour may be written in any CSS colour space (oklch, color-mix, ...); one
  // pixel drawn with it gives its sRGB value and alpha.
  const rgba = (value) => {
    if (colours.has(value)) return colours.get(value);
    probe.clearRect(0, 0, 1, 1);
    probe.fillStyle = '#000';
    probe.fillStyle = value;
    probe.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = probe.getImageData(0, 0, 1, 1).data;
    const hex = `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`.toUpperCase();
    const out = { hex, alpha: a / 255 };
    colours.set(value, out);
    return out;
  };
  const INLINE_TAGS = new Set(['SPAN', 'A', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'SMALL', 'MARK', 'SUB', 'SUP', 'CODE', 'ABBR', 'TIME', 'Q', 'CITE', 'DEL', 'INS', 'BR', 'WBR', 'LABEL', 'DFN', 'KBD', 'SAMP', 'VAR', 'DATA']);
  const NEVER_TEXT = new Set(['SCRIPT', 'STYLE', 'SVG', 'CANVAS', 'IMG', 'VIDEO', 'PICTURE', 'IFRAME', 'TEMPLATE', 'SELECT', 'TEXTAREA', 'INPUT', 'BUTTON', 'MATH']);
  const hasGenerated = (el) =>
    ['::before', '::after'].some((p) => {
      const c = getComputedStyle(el, p).content;
      return c && c !== 'none' && c !== 'normal' && c !== '""' && c !== "''";
    });
  // Plain inline content all the way down: the element's lines are the text's own lines.
  const inlineOnly = (el) => {
    for (const child of el.childNodes) {
      if (child.nodeType === Node.TEXT_NODE || child.nodeType === Node.COMMENT_NODE) continue;
      if (child.nodeType !== Node.ELEMENT_NODE) return false;
      if (!INLINE_TAGS.has(child.tagName)) return false;
      const cs = getComputedStyle(child);
      if (cs.display === 'none') continue;
      if (cs.display !== 'inline') return false;
      if (!inlineOnly(child)) return false;
    }
    return true;
  };
  const plainTransform = (t) => {
    if (!t || t === 'none') return true;
    const m = new DOMMatrixReadOnly(t);
    return m.is2D && Math.abs(m.a - 1) < 1e-6 && Math.abs(m.d - 1) < 1e-6 && Math.abs(m.b) < 1e-6 && Math.abs(m.c) < 1e-6;
  };
  // The opacity the text inherits, or null when something on the way makes it unshowable as
  // plain text (rotation, scaling, a filter, a blend, a mask).
  const paintPath = (el, root) => {
    let opacity = 1;
    for (let n = el; n && n !== root.parentElement; n = n.parentElement) {
      const cs = getComputedStyle(n);
      if (!plainTransform(cs.transform) || (cs.rotate && cs.rotate !== 'none') || (cs.scale && cs.scale !== 'none')) return null;
      if (cs.filter !== 'none' || cs.mixBlendMode !== 'normal' || (cs.maskImage && cs.maskImage !== 'none') || (cs.clipPath && cs.clipPath !== 'none')) return null;
      if (cs.writingMode !== 'horizontal-tb') return null;
      opacity *= Number(cs.opacity);
    }
    return opacity;
  };
  const textDecorations = (el, block) => {
    const lines = new Set();
    for (let n = el; n; n = n.parentElement) {
      for (const l of getComputedStyle(n).textDecorationLine.split(' ')) lines.add(l);
      if (n === block) break;
    }
    return lines;
  };
  const transformText = (text, how) => {
    if (how === 'uppercase') return text.toUpperCase();
    if (how === 'lowercase') return text.toLowerCase();
    if (how === 'capitalize') return text.replace(/(^|[\s\-–—(["'])(\p{L})/gu, (m, a, b) => a + b.toUpperCase());
    return text;
  };
  // The family the browser really drew with: the first of the list that it has (a family it
  // lacks falls back, so its text measures as the fallback does); for a generic family, the
  // named one among common families that draws exactly as the generic did.
  const SAMPLE = 'mmmmmmmmmmlli WQ@ 0123 Ágß';
  const width = (font) => {
    probe.font = `72px ${font}`;
    return probe.measureText(SAMPLE).width;
  };
  const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'ui-sans-serif', 'ui-serif', 'ui-monospace', 'ui-rounded', 'math', 'emoji', 'fangsong']);
  const NAMED = ['DejaVu Sans', 'Liberation Sans', 'Arial', 'Helvetica', 'Noto Sans', 'DejaVu Serif', 'Liberation Serif', 'Times New Roman', 'Noto Serif', 'DejaVu Sans Mono', 'Liberation Mono', 'Courier New'];
  const families = new Map();
  const has = (name) => {
    const q = `"${name.replace(/"/g, '')}"`;
    return ['monospace', 'serif'].some((base) => width(`${q}, ${base}`) !== width(base));
  };
  const family = (list) => {
    if (families.has(list)) return families.get(list);
    const names = list.split(',').map((s) => s.trim().replace(/^["']|["']$/g, '')).filter(Boolean);
    let found = names.find((n) => !GENERIC.has(n.toLowerCase()) && !/^(-apple-system|BlinkMacSystemFont)$/i.test(n) && has(n));
    if (!found) {
      const generic = names.find((n) => GENERIC.has(n.toLowerCase())) || 'sans-serif';
      const drawn = width(generic);
      found = NAMED.find((n) => has(n) && width(`"${n}"`) === drawn) || generic;
    }
    families.set(list, found);
    return found;
  };

  // The runs of one block: each text node with its element's font, line breaks as "\n".
  const runsOf = (block, opacity) => {
    const runs = [];
    const visit = (node) => {
      if (node.nodeType === Node.TEXT_NODE) {
        const el = node.parentElement;
        const cs = getComputedStyle(el);
        if (cs.visibility !== 'visible') return;
        let text = node.nodeValue;
        const collapse = cs.whiteSpaceCollapse || ({ pre: 'preserve', 'pre-wrap': 'preserve', 'break-spaces': 'preserve', 'pre-line': 'preserve-breaks' }[cs.whiteSpace] ?? 'collapse');
        if (collapse === 'collapse') text = text.replace(/[\t\n\r ]+/g, ' ');
        else if (collapse === 'preserve-breaks') text = text.replace(/[\t ]+/g, ' ').replace(/ ?\n ?/g, '\n');
        if (!text) return;
        const colour = rgba(cs.webkitTextFillColor && cs.webkitTextFillColor !== cs.color ? cs.webkitTextFillColor : cs.color);
        const deco = textDecorations(el, block);
        const weight = Number(cs.fontWeight) || (cs.fontWeight === 'bold' ? 700 : 400);
        const spacing = parseFloat(cs.letterSpacing);
        runs.push({
          text: transformText(text, cs.textTransform),
          font: {
            family: family(cs.fontFamily),
            size: parseFloat(cs.fontSize) || 16,
            color: colour.hex,
            opacity: colour.alpha * opacity,
            bold: weight >= 600,
            italic: cs.fontStyle === 'italic' || cs.fontStyle.startsWith('oblique'),
            underline: deco.has('underline'),
            strike: deco.has('line-through'),
            letter_spacing: Number.isFinite(spacing) ? spacing : 0,
          },
          script: cs.verticalAlign === 'super' ? 'super' : cs.verticalAlign === 'sub' ? 'sub' : null,
        });
        return;
      }
      if (node.nodeType !== Node.ELEMENT_NODE) return;
      if (getComputedStyle(node).display === 'none') return;
      if (node.tagName === 'BR') {
        runs.push({ text: '\n', font: null });
        return;
      }
      node.childNodes.forEach(visit);
    };
    block.childNodes.forEach(visit);
    // White space as the browser shows it: none at the ends of lines, never two in a row.
    const out = [];
    let atLineStart = true;
    for (const r of runs) {
      if (r.text === '\n') {
        if (out.length && out[out.length - 1].text !== '\n') out[out.length - 1].text = out[out.length - 1].text.replace(/ +$/, '');
        out.push(r);
        atLineStart = true;
        continue;
      }
      let t = r.text;
      if (atLineStart || (out.length && / $/.test(out[out.length - 1].text))) t = t.replace(/^ +/, '');
      if (!t) continue;
      out.push({ ...r, text: t });
      atLineStart = false;
    }
    if (out.length && out[out.length - 1].text !== '\n') out[out.length - 1].text = out[out.length - 1].text.replace(/ +$/, '');
    while (out.length && out[out.length - 1].text === '\n') out.pop();
    return out.filter((r) => r.text);
  };

  const result = [];
  for (const slide of document.querySelectorAll('.slide')) {
    const root = slide.querySelector(':scope > .smart-slide');
    if (!root) {
      result.push(null);
      continue;
    }
    const stage = slide.getBoundingClientRect();
    const boxes = [];
    const blocks = [];
    const walk = (el) => {
      for (const child of el.children) {
        if (NEVER_TEXT.has(child.tagName.toUpperCase())) continue;
        const cs = getComputedStyle(child);
        if (cs.display === 'none') continue;
        if (cs.display !== 'inline' && child.textContent.trim() && inlineOnly(child)) blocks.push(child);
        else walk(child);
      }
    };
    walk(root);
    for (const block of blocks) {
      const cs = getComputedStyle(block);
      const opacity = paintPath(block, root);
      if (opacity === null || opacity <= 0) continue;
      if (cs.display === 'list-item' && cs.listStyleType !== 'none') continue;
      if (cs.backgroundClip === 'text' || cs.webkitBackgroundClip === 'text' || parseFloat(cs.webkitTextStrokeWidth) > 0) continue;
      if (hasGenerated(block) || [...block.querySelectorAll('*')].some(hasGenerated)) continue;
      // Text that does not fit and is cut off stays a picture: a text box would show it all.
      if (cs.overflow !== 'visible' && (block.scrollHeight > block.clientHeight + 1 || block.scrollWidth > block.clientWidth + 1)) continue;
      const runs = runsOf(block, opacity);
      if (!runs.some((r) => r.font && r.text.trim())) continue;
      if (runs.some((r) => r.font && r.font.opacity < 0.02)) continue;
      const rect = block.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(block);
      const ink = range.getBoundingClientRect();
      const firstLine = range.getClientRects()[0];
      if (!firstLine || ink.width < 1 || ink.height < 1) continue;
      const lineHeight = cs.lineHeight === 'normal' ? null : parseFloat(cs.lineHeight);
      // The browser centres the glyphs (ascent to descent, the range's first rectangle) in each
      // line box; a text box with exact line spacing puts each baseline one line height minus
      // the descent below the line's top. The box starts where that gives the browser's first
      // baseline, and reaches the bottom of the last line box.
      const glyphs = firstLine.height;
      const extra = lineHeight ? lineHeight - glyphs : 0;
      const left = rect.left + block.clientLeft + parseFloat(cs.paddingLeft);
      const width = block.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const top = ink.top - extra;
      const bottom = Math.max(ink.bottom + extra / 2, top + 1);
      const box = { x: left - stage.left, y: top - stage.top, width, height: bottom - top };
      const inside = ink.left >= stage.left - 1 && ink.top >= stage.top - 1 && ink.right <= stage.right + 1 && ink.bottom <= stage.bottom + 1;
      if (!inside || width < 1) continue;
      boxes.push({
        box,
        runs,
        align: { start: 'left', left: 'left', center: 'center', right: 'right', end: 'right', justify: 'justify', '-webkit-center': 'center' }[cs.textAlign] || 'left',
        line_height: lineHeight,
        wrap: !/^(nowrap|pre)$/.test(cs.whiteSpace) && cs.textWrapMode !== 'nowrap',
      });
      block.setAttribute('data-pptx-text', '');
    }
    result.push(boxes);
  }
  // Borders and underlines drawn in the text colour keep their colour in the picture.
  for (const el of document.querySelectorAll('[data-pptx-text], [data-pptx-text] *')) {
    const cs = getComputedStyle(el);
    for (const side of ['Top', 'Right', 'Bottom', 'Left']) el.style[`border${side}Color`] = cs[`border${side}Color`];
    el.style.outlineColor = cs.outlineColor;
    el.style.boxShadow = cs.boxShadow;
  }
  const hide = document.createElement('style');
  hide.textContent = '[data-pptx-text],[data-pptx-text] *{color:transparent!important;-webkit-text-fill-color:transparent!important;text-shadow:none!important;text-decoration-color:transparent!important}';
  document.head.appendChild(hide);
  return result;
}
