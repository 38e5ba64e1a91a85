// Slides that use their space. A template's boxes are drawn for its longest content; a slide
// with less (three metrics in a band made for four, six short bullets in a box made for six
// long ones) would sit small in a corner of its box. Before anything is drawn, the slide tree
// is sized to its content: cards of a row or grid widen (and grow taller) into the room their
// band leaves free, and the type of lists, bodies and card texts grows, a step at a time, as
// long as the text still fits its box. Tables keep their type: grown into two-line cells, a
// table's text lands 16 px from the PDF's in LibreOffice's drawing of the PPTX (its header row
// first), past the export fidelity's 4 px. The page and the PPTX both draw the sized tree, so
// they agree by construction.
//
// Growth stays inside the template's type scale: body text never grows past a share of the
// slide's heading, and never by more than MAX_GROWTH. Whether a text fits is judged in the
// widest face a reader may fall back to (DejaVu Sans, see autofit.js), so a sized text also
// fits where the deck's fonts are missing (a narrower estimate, nine tenths of it, let texts
// of the packaged faces overflow). The slide's heading ("title") keeps its size, so
// headings stay alike from slide to slide; nothing ever shrinks here (fitting a text that is
// too long is the content fill's and the PPTX autofit's business).

import { fallbackLines, fallbackWidth } from '../pptx_export/autofit.js';
import { walkLayout } from '../pptx_export/layout_walk.js';
import { balancedColumns } from './grid_columns.js';
import { isNum } from './markup.js';

const MAX_GROWTH = 2;
// Display figures (a metric's number, as large as the heading already) may grow further.
const MAX_DISPLAY_GROWTH = 2.5;
// A body text grows at most to this share of the heading's size.
const HEADING_SHARE = 0.85;
// Share of a box's height a grown text may fill by the estimate: the estimate is the widest
// fallback face, the drawn one is narrower, so this leaves a margin on both.
const FILL_SHARE = 0.92;
// Share of a box's width a grown line may take by the estimate: a reader without the deck's
// fonts sets the fallback face a little wider than its advances add up to.
const WIDTH_SHARE = 0.95;
const STEP = 0.05;
// A list's items spread over the room their text leaves, at most this many lines apart.
const MAX_ITEM_SPACING = 1.5;
// Cards widen at most by this factor, so that two metrics do not become two banners; they grow
// as tall as their band or grid row.
const MAX_CARD_STRETCH = 1.75;
// An element this small on both sides is an ornament of its card (an icon, its disc, a rule):
// it keeps its size and stays at the side or in the middle where it was.
const ORNAMENT = 96;

const SIZE_DEFAULT = 16;
// The height of a face's glyph box (ascent plus descent) in em, as large as the packaged faces
// have it (Source Sans 3: 1.42).
const GLYPH_EXTENT = 1.45;

function lineHeightOf(font, size) {
  const lh = isNum(font?.line_height) && font.line_height > 0 ? font.line_height : 1.2;
  return lh > 2 ? lh : size * lh;
}

function runList(list, bold = false) {
  return (Array.isArray(list) ? list : []).filter((r) => r && typeof r === 'object').map((r) => ({ text: String(r.text ?? ''), bold: bold || r.bold === true || r.font?.bold === true }));
}

// The widest word of a paragraph in the fallback face, in px at `size`: a word wider than its
// line would be broken inside, which growing must never cause.
function widestWord(runs, size, bold) {
  let widest = 0;
  for (const r of runs) for (const word of r.text.split(/\s+/)) if (word) widest = Math.max(widest, fallbackWidth(word, r.bold || bold) * size);
  return widest;
}

// Height in px that paragraphs need at `scale` in a box `width` wide: [{ runs, size, font }].
// A face's glyphs may reach above and below a tight line (ascent and descent past the line
// height), so the first and the last line may stand out of the lines' pitch by that much.
function neededHeight(paragraphs, scale, width, gap) {
  let total = 0;
  let overhang = 0;
  paragraphs.forEach((p, i) => {
    const size = p.size * scale;
    const lh = lineHeightOf(p.font, p.size);
    const pitch = isNum(p.font?.line_height) && p.font.line_height > 2 ? lh : lh * scale;
    total += fallbackLines(p.runs, size, width * WIDTH_SHARE) * pitch + (i > 0 ? gap * scale : 0);
    overhang = Math.max(overhang, GLYPH_EXTENT * size - pitch);
  });
  return total + overhang;
}

function fits(paragraphs, scale, width, height, gap = 0) {
  if (paragraphs.some((p) => widestWord(p.runs, p.size * scale, p.bold) > width * WIDTH_SHARE)) return false;
  return neededHeight(paragraphs, scale, width, gap) <= height * FILL_SHARE;
}

// The largest scale, in steps, at which the paragraphs still fit; 1 when they do not fit even
// unscaled.
function largestScale(paragraphs, width, height, cap, gap = 0) {
  if (!paragraphs.length || !(width > 0) || !(height > 0) || !fits(paragraphs, 1, width, height, gap)) return 1;
  let best = 1;
  for (let s = 1 + STEP; s <= cap + 1e-9; s += STEP) {
    if (!fits(paragraphs, s, width, height, gap)) break;
    best = s;
  }
  return Math.round(best * 100) / 100;
}

function sizeOf(font) {
  return isNum(font?.size) && font.size > 0 ? font.size : SIZE_DEFAULT;
}

function scaleFont(font, s) {
  if (font && typeof font === 'object' && isNum(font.size)) font.size = Math.round(font.size * s * 100) / 100;
}

function scaleRuns(runs, s) {
  if (Array.isArray(runs)) for (const r of runs) if (r && typeof r === 'object') scaleFont(r.font, s);
}

// ---- the texts ------------------------------------------------------------------------------

// How far a text of `size` may grow: body text to a share of the slide's heading, every text
// of a slide without a heading (a title or closing slide) by MAX_GROWTH, display figures
// (already as large as the heading, a metric's number) by MAX_DISPLAY_GROWTH.
function growthCap(size, headingSize) {
  if (!headingSize) return MAX_GROWTH;
  if (size >= headingSize) return MAX_DISPLAY_GROWTH;
  return Math.max(1, Math.min(MAX_GROWTH, (headingSize * HEADING_SHARE) / size));
}

// What one element asks of the sizing: the largest scale it takes and how to apply one.
function textSizing(el, box, headingSize) {
  const size = sizeOf(el.font);
  const cap = growthCap(size, headingSize);
  if (cap <= 1) return null;
  if (el.type === 'text') {
    const runs = runList(el.runs, el.font?.bold === true);
    if (!runs.some((r) => r.text.trim())) return null;
    const own = Math.max(size, ...(el.runs || []).map((r) => (isNum(r?.font?.size) ? r.font.size : 0)));
    const p = [{ runs, size: own, font: el.font, bold: el.font?.bold === true }];
    return {
      scale: largestScale(p, box.w, box.h, cap),
      apply: (s) => {
        scaleFont(el.font, s);
        scaleRuns(el.runs, s);
      },
    };
  }
  if (el.type === 'text-list') {
    const items = (Array.isArray(el.items) ? el.items : []).map((item) => runList(Array.isArray(item) ? item : item?.runs, el.font?.bold === true));
    if (!items.some((runs) => runs.some((r) => r.text.trim()))) return null;
    const marker = el.marker === 'number' ? `${items.length}.` : el.marker === 'bullet' ? '•' : '';
    const markerRoom = (s) => (marker ? fallbackWidth(marker) * size * s + (isNum(el.marker_gap) ? el.marker_gap : 10) * s : 0);
    const gap = isNum(el.gap) ? el.gap : 8;
    const paragraphs = items.map((runs) => ({ runs, size, font: el.font, bold: el.font?.bold === true }));
    let best = 1;
    if (fitsList(1)) for (let s = 1 + STEP; s <= cap + 1e-9 && fitsList(s); s += STEP) best = s;
    function fitsList(s) {
      return fits(paragraphs, s, box.w - markerRoom(s), box.h, gap);
    }
    return {
      scale: Math.round(best * 100) / 100,
      apply: (s) => {
        // The room the grown items leave goes between them, up to a line and a half each.
        const used = neededHeight(paragraphs, s, box.w - markerRoom(s), gap);
        const pitch = lineHeightOf(el.font, size) * s;
        const spread = items.length > 1 ? Math.min(MAX_ITEM_SPACING * pitch, gap * s + (box.h * FILL_SHARE - used) / (items.length - 1)) : gap * s;
        scaleFont(el.font, s);
        for (const item of Array.isArray(el.items) ? el.items : []) scaleRuns(Array.isArray(item) ? item : item?.runs, s);
        el.gap = Math.max(Math.round(gap * s), Math.floor(spread));
        if (isNum(el.marker_gap)) el.marker_gap = Math.round(el.marker_gap * s);
      },
    };
  }
  return null;
}

// Repeated texts (every card's value, both columns' bodies) share one size: the key of a name
// is the name without its numbers.
const sharedKey = (el) => (typeof el.name === 'string' && el.name ? `${el.type}:${el.name.replace(/_?\d+/g, '')}` : null);

function growTexts(layout, heading) {
  const byKey = new Map();
  for (const it of walkLayout(layout)) {
    const el = elementAt(layout, it.path);
    if (!el || el.decorative !== false || it.path.join('.') === heading?.path) continue;
    if (el.rotation || el.flip_h || el.flip_v) continue;
    const sizing = textSizing(el, it.box, heading?.size ?? 0);
    if (!sizing) continue;
    const key = sharedKey(el) ?? Symbol('own');
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(sizing);
  }
  for (const group of byKey.values()) {
    const s = Math.min(...group.map((g) => g.scale));
    for (const g of group) g.apply(s);
  }
}

// An infographic of the slide fills its box where its kind knows how (a timeline's steps go
// down the box), its texts up to the share of the heading that body text takes: the drawer
// measures its own rooms (render/infographics/canvas.js, largestItemSize).
function markInfographics(layout, heading) {
  if (!heading) return;
  for (const it of walkLayout(layout)) {
    const el = elementAt(layout, it.path);
    if (el?.type === 'infographic' && el.decorative === false) el._fill_band = { max_text_size: Math.floor(heading.size * HEADING_SHARE) };
  }
}

// ---- the cards ------------------------------------------------------------------------------

// Moves and stretches a card's contents from w x h to its new size. Wide or tall parts (its
// surface, texts, a photo) keep their margins and take the added room; ornaments keep their
// size and stay on their side (or in the middle). Texts and photos below the top share the
// added height in proportion to where they stand, so a stack of value and label stays a stack.
function stretchCard(group, w, h, nw, nh) {
  const dw = nw - w;
  const dh = nh - h;
  const sy = nh / h;
  group.size = { ...group.size, width: nw, height: nh };
  for (const c of Array.isArray(group.children) ? group.children : []) {
    if (!c || typeof c !== 'object' || !c.position || !c.size || !isNum(c.position.x) || !isNum(c.position.y)) continue;
    const { x, y } = c.position;
    const { width: cw, height: ch } = c.size;
    if (!isNum(cw) || !isNum(ch)) continue;
    const ornament = cw <= ORNAMENT && ch <= ORNAMENT;
    const third = (at, len, room) => (at + len / 2 < room / 3 ? 0 : at + len / 2 > (2 * room) / 3 ? 1 : 0.5);
    let nx = x;
    let ncw = cw;
    if (ornament || cw < w / 2) nx = x + dw * third(x, cw, w);
    else ncw = cw + dw;
    let ny = y;
    let nch = ch;
    if (ornament) ny = y + dh * third(y, ch, h);
    else if (y <= 1 && ch >= h - 1) nch = nh - (h - ch);
    else {
      ny = y * sy;
      nch = ch * sy;
    }
    c.position = { ...c.position, x: Math.round(nx * 100) / 100, y: Math.round(ny * 100) / 100 };
    c.size = { ...c.size, width: Math.round(ncw * 100) / 100, height: Math.round(nch * 100) / 100 };
  }
}

const isCard = (c) => c && typeof c === 'object' && c.type === 'group' && isNum(c.size?.width) && isNum(c.size?.height) && c.size.width > 0 && c.size.height > 0;

// A row (flex) or grid of cards: each card takes the room its slot leaves free.
function growCards(layout) {
  for (const it of walkLayout(layout)) {
    const el = elementAt(layout, it.path);
    if (!el || (el.type !== 'flex' && el.type !== 'grid')) continue;
    const cards = Array.isArray(el.children) ? el.children : [];
    if (!cards.length || !cards.every(isCard) || (el.align_items ?? 'stretch') === 'stretch' || el.wrap) continue;
    let slotW;
    let slotH;
    if (el.type === 'flex') {
      const row = el.direction !== 'column';
      const gap = isNum(row ? el.column_gap : el.row_gap) ? (row ? el.column_gap : el.row_gap) : isNum(el.gap) ? el.gap : 0;
      const n = cards.length;
      slotW = row ? (it.box.w - gap * (n - 1)) / n : it.box.w;
      slotH = row ? it.box.h : (it.box.h - gap * (n - 1)) / n;
    } else {
      const fixedRows = isNum(el.rows) && el.rows >= 1;
      const cols = balancedColumns(isNum(el.columns) ? el.columns : 1, cards.length, fixedRows);
      const rows = Math.max(1, Math.floor(isNum(el.rows) ? el.rows : Math.ceil(cards.length / cols)));
      const cg = isNum(el.column_gap) ? el.column_gap : isNum(el.gap) ? el.gap : 0;
      const rg = isNum(el.row_gap) ? el.row_gap : isNum(el.gap) ? el.gap : 0;
      slotW = (it.box.w - cg * (cols - 1)) / cols;
      slotH = (it.box.h - rg * (rows - 1)) / rows;
    }
    for (const card of cards) {
      const { width: w, height: h } = card.size;
      const nw = Math.floor(Math.min(Math.max(w, slotW), w * MAX_CARD_STRETCH));
      const nh = Math.floor(Math.max(h, slotH));
      if (nw > w + 1 || nh > h + 1) stretchCard(card, w, h, Math.max(w, nw), Math.max(h, nh));
    }
  }
}

function elementAt(layout, path) {
  let node = layout;
  for (const key of path) node = node?.[key];
  return node && typeof node === 'object' ? node : null;
}

// The slide's heading: its "title" text when that stands at the top of the slide. A title
// lower down is the slide's own large text (a title slide's), which may grow with the rest.
const HEADING_TOP = 100;
function headingOf(layout) {
  for (const { element: el, path, box } of walkLayout(layout))
    if (el.type === 'text' && el.name === 'title' && box.y < HEADING_TOP) return { path: path.join('.'), size: sizeOf(el.font) };
  return null;
}

// In place: the tree sized to its content (see the top of this file), when its layout asks for
// it (`size_to_content`, set by the built-in templates); any other tree, an imported deck's
// slide say, is drawn exactly as it is.
export function sizeTreeToContent(layout) {
  if (!layout || typeof layout !== 'object' || layout.size_to_content !== true || !Array.isArray(layout.components)) return layout;
  growCards(layout);
  const heading = headingOf(layout);
  growTexts(layout, heading);
  markInfographics(layout, heading);
  return layout;
}
