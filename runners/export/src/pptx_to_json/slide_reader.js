// One slide's shape tree -> slide elements. Positions are stage pixels: an element's
// position is relative to its parent's box (a group's children to the group), and a vector's
// points lie in its parent's space. Groups map their children through chOff/chExt, so a
// scaled group places and sizes its children as it shows them.

import { readChart } from './chart_part.js';
import { tableStyleLook } from './table_style.js';
import { isRectLike, outlineOf } from './geometry.js';
import { flattenRuns, readTextBody, round2 } from './text_body.js';
import { colorChild, pictureFillOf, readFill, resolveColor } from './theme.js';
import { at, attr, child, children, kids, num, tagOf, textOf } from './xml.js';

const IDENTITY = { sx: 1, sy: 1, tx: 0, ty: 0 };
const DASH = { dash: [4, 3], sysDash: [3, 1], dot: [1, 2], sysDot: [1, 1], lgDash: [8, 3], dashDot: [4, 2, 1, 2], lgDashDot: [8, 3, 1, 3], sysDashDot: [3, 1, 1, 1] };
const MARKER = { triangle: 'triangle', stealth: 'stealth', arrow: 'arrow', diamond: 'diamond', oval: 'circle' };
const TITLE_TYPES = new Set(['title', 'ctrTitle']);
// Placeholders that hold the slide's words. Dates, footers and slide numbers are fields of the
// master, pictures, charts and tables other kinds of content.
export const TEXT_SLOT_TYPES = new Set(['title', 'ctrTitle', 'subTitle', 'body', 'obj']);
export const FIELD_TYPES = new Set(['dt', 'ftr', 'sldNum']);

// The words an empty text slot shows in the template, one paragraph each: a placeholder's own
// text on a layout is the editor's prompt ("Click to edit ..."), which no deck should carry.
const SLOT_SAMPLE = { title: ['Slide title'], ctrTitle: ['Presentation title'], subTitle: ['Subtitle text'], body: ['First point', 'Second point', 'Third point'] };
const slotSample = (type) => SLOT_SAMPLE[type] || SLOT_SAMPLE.body;

// A slot's limits come from its box, not from its sample words: the characters its lines hold
// at a generous average glyph (0.6 em, 0.7 em bold, so that wide faces still fit), nine tenths
// of that; a list as many items of two lines (one in a short box) as its lines hold, at most
// eight.
function slotCapacity(el) {
  const size = el.font?.size > 0 ? el.font.size : 18;
  const pitch = size * (el.font?.line_height > 0 && el.font.line_height <= 3 ? el.font.line_height : 1.2);
  const lines = Math.max(1, Math.floor(el.size.height / pitch));
  const perLine = Math.max(4, Math.floor(el.size.width / ((el.font?.bold ? 0.7 : 0.6) * size)));
  if (el.type === 'text-list') {
    const itemLines = lines >= 4 ? 2 : 1;
    el.max_items = Math.max(el.items.length, Math.min(8, Math.floor((lines / itemLines) * 0.85)));
    el.min_items = 1;
    el.max_item_length = Math.max(el.max_item_length, Math.floor(perLine * itemLines * 0.9));
  } else {
    el.max_length = Math.max(el.max_length, Math.floor(perLine * lines * 0.9));
  }
}

// A copy of a text body (or a bare one) whose paragraphs are the slot's sample words, each in
// the first paragraph's properties, so that the inherited look applies to them.
function sampleTextBody(txBody, type) {
  const keep = kids(txBody).filter((c) => ['a:bodyPr', 'a:lstStyle'].includes(tagOf(c)));
  const firstP = child(txBody, 'a:p');
  const pPr = child(firstP, 'a:pPr');
  const rPr = child(firstP, 'a:endParaRPr') || kids(firstP).map((r) => child(r, 'a:rPr')).find(Boolean);
  const paragraphs = slotSample(type).map((text) => ({
    'a:p': [...(pPr ? [pPr] : []), { 'a:r': [...(rPr ? [{ 'a:rPr': kids(rPr), ':@': rPr[':@'] }] : []), { 'a:t': [{ '#text': text }] }] }],
  }));
  return { 'p:txBody': [...keep, ...paragraphs] };
}

function xfrmOf(props) {
  const x = child(props, 'a:xfrm') || child(props, 'p:xfrm');
  if (!x) return null;
  const off = child(x, 'a:off');
  const ext = child(x, 'a:ext');
  if (!off || !ext) return null;
  return {
    x: num(attr(off, 'x'), 0),
    y: num(attr(off, 'y'), 0),
    cx: num(attr(ext, 'cx'), 0),
    cy: num(attr(ext, 'cy'), 0),
    rot: num(attr(x, 'rot'), 0) / 60000,
    flipH: attr(x, 'flipH') === '1',
    flipV: attr(x, 'flipV') === '1',
    chOff: child(x, 'a:chOff'),
    chExt: child(x, 'a:chExt'),
  };
}

// Placeholder identity of a shape: { type, idx } or null.
export function placeholderOf(node) {
  const nv = kids(node).find((c) => /^p:nv\w+Pr$/.test(tagOf(c)));
  const ph = at(nv, 'p:nvPr', 'p:ph');
  if (!ph) return null;
  return { type: attr(ph, 'type') || 'obj', idx: attr(ph, 'idx') ?? null };
}

function nameOf(node) {
  const nv = kids(node).find((c) => /^p:nv\w+Pr$/.test(tagOf(c)));
  const c = child(nv, 'p:cNvPr');
  return { name: attr(c, 'name') || '', hidden: attr(c, 'hidden') === '1' || attr(c, 'hidden') === 'true' };
}

const masterKind = (type) => (TITLE_TYPES.has(type) ? 'title' : ['body', 'subTitle', 'obj'].includes(type) ? 'body' : type);

// The shape on a layout or master that a slide placeholder inherits from.
export function findPlaceholder(spTree, ph, { master = false } = {}) {
  if (!spTree || !ph) return null;
  const shapes = children(spTree, 'p:sp');
  const withPh = shapes.map((s) => [s, placeholderOf(s)]).filter(([, p]) => p);
  if (!master && ph.idx !== null) {
    const byIdx = withPh.find(([, p]) => p.idx === ph.idx);
    if (byIdx) return byIdx[0];
  }
  const want = master ? masterKind(ph.type) : ph.type;
  const byType = withPh.find(([, p]) => (master ? masterKind(p.type) : p.type) === want);
  if (byType) return byType[0];
  if (!master && ph.type === 'obj') return withPh.find(([, p]) => p.type === 'body')?.[0] || null;
  return null;
}

function lineOf(ln, ctx, styleColor) {
  if (ln && child(ln, 'a:noFill')) return null;
  const fill = ln ? readFill(ln, ctx) : null;
  const color = fill && fill !== 'none' ? fill : styleColor;
  if (!color) return null;
  const w = num(attr(ln, 'w'), 12700);
  const stroke = { color: color.color, width: round2(Math.max(w, 1) / ctx.emuPerPx) };
  if (color.alpha < 1) stroke.opacity = round2(color.alpha);
  const dash = DASH[attr(child(ln, 'a:prstDash'), 'val')];
  if (dash) stroke.dash = dash;
  return stroke;
}

function markersOf(ln) {
  const out = {};
  const head = MARKER[attr(child(ln, 'a:headEnd'), 'type')];
  const tail = MARKER[attr(child(ln, 'a:tailEnd'), 'type')];
  if (head) out.start_marker = head;
  if (tail) out.end_marker = tail;
  return out;
}

function shadowOf(spPr, ctx) {
  const sh = at(spPr, 'a:effectLst', 'a:outerShdw');
  if (!sh) return null;
  const c = resolveColor(colorChild(sh), ctx);
  if (!c) return null;
  const dist = num(attr(sh, 'dist'), 0) / ctx.emuPerPx;
  const dir = (num(attr(sh, 'dir'), 0) / 60000) * (Math.PI / 180);
  return { color: c.color, blur: round2(num(attr(sh, 'blurRad'), 0) / ctx.emuPerPx), opacity: round2(c.alpha), offset_x: round2(dist * Math.cos(dir)), offset_y: round2(dist * Math.sin(dir)) };
}

// Fill and line a shape's style references give when its properties say nothing.
function styleRefs(node, ctx) {
  const style = child(node, 'p:style');
  if (!style) return {};
  const ref = (name) => {
    const r = child(style, name);
    if (!r || num(attr(r, 'idx'), 0) === 0) return null;
    return resolveColor(colorChild(r), ctx);
  };
  return { fill: ref('a:fillRef'), line: ref('a:lnRef'), font: child(style, 'a:fontRef') ? resolveColor(colorChild(child(style, 'a:fontRef')), ctx) : null };
}

const px = (v, ctx) => round2(v / ctx.emuPerPx);

// Box of a child xfrm in stage pixels, through the parent transform.
function stageBox(xf, T, ctx) {
  return { x: px(xf.x * T.sx + T.tx, ctx), y: px(xf.y * T.sy + T.ty, ctx), w: px(xf.cx * T.sx, ctx), h: px(xf.cy * T.sy, ctx) };
}

const relBox = (b, parent) => ({ x: round2(b.x - parent.x), y: round2(b.y - parent.y), w: b.w, h: b.h });

function geometryFields(b, xf) {
  const g = { position: { x: b.x, y: b.y }, size: { width: b.w, height: b.h } };
  if (xf.rot) g.rotation = round2(xf.rot);
  if (xf.flipH) g.flip_h = true;
  if (xf.flipV) g.flip_v = true;
  return g;
}

function fillField(f) {
  if (!f || f === 'none') return null;
  return f.alpha < 1 ? { color: f.color, opacity: round2(f.alpha) } : { color: f.color };
}

function textElement(body, b, xf, name, extra) {
  const paras = body.paragraphs.filter((p) => p.runs.length || body.paragraphs.length === 1);
  const first = paras.find((p) => p.runs.length) || paras[0];
  const alignment = { horizontal: first?.align || 'left', vertical: body.anchor };
  const bulletParas = paras.filter((p) => p.runs.some((r) => r.text.trim()));
  const isList = bulletParas.length > 0 && bulletParas.every((p) => p.bullet);
  const font = first?.runs[0]?.font ? { ...first.runs[0].font } : { ...(first?.endFont || {}) };
  if (isList) {
    const items = bulletParas.map((p) => p.runs.map((r) => ({ ...r, font: { ...r.font } })));
    const lengths = items.map((it) => it.reduce((a, r) => a + r.text.length, 0));
    return {
      type: 'text-list',
      ...geometryFields(b, xf),
      font,
      marker: bulletParas[0].bullet === 'number' ? 'number' : 'bullet',
      items,
      decorative: false,
      name,
      max_items: items.length,
      min_items: items.length ? 1 : 0,
      max_item_length: Math.max(...lengths, 1),
      min_item_length: 0,
      ...extra,
    };
  }
  const runs = flattenRuns(paras);
  const length = runs.reduce((a, r) => a + r.text.length, 0);
  return {
    type: 'text',
    ...geometryFields(b, xf),
    font,
    alignment,
    ...(extra.fill ? { fill: extra.fill } : {}),
    ...(extra.stroke ? { stroke: extra.stroke } : {}),
    ...(extra.shadow ? { shadow: extra.shadow } : {}),
    runs,
    decorative: false,
    name,
    max_length: Math.max(length, 1),
    min_length: length ? 1 : 0,
  };
}

function vectorElement(outline, name, fill, stroke, shadow, xf, extra = {}) {
  const v = { type: 'vector', name, ...outline };
  if (xf.rot) v.rotation = round2(xf.rot);
  if (fill && outline.closed) v.fill = fill;
  if (stroke) v.stroke = stroke;
  if (shadow) v.shadow = shadow;
  Object.assign(v, extra);
  if (!v.fill && !v.stroke) return null;
  return v;
}

// Whether any run of a text body sets its own colour.
function runsSetColour(txBody) {
  for (const p of children(txBody, 'a:p')) {
    for (const r of kids(p)) {
      const rPr = child(r, 'a:rPr');
      if (rPr && (child(rPr, 'a:solidFill') || child(rPr, 'a:gradFill'))) return true;
    }
  }
  return false;
}

export class SlideReader {
  // ctx: { pkg, theme, colorMap, emuPerPx, media (async part name -> relative path) },
  // inherit: { layoutTree, masterTree, masterStyles, defaultTextStyle, layoutPart, masterPart }.
  constructor(ctx, inherit) {
    this.ctx = ctx;
    this.inherit = inherit;
  }

  async shapes(spTree, partName, T = IDENTITY, parentBox = { x: 0, y: 0 }, { skipPlaceholders = false } = {}) {
    const out = [];
    for (const node of kids(spTree)) {
      const made = await this.node(node, partName, T, parentBox, skipPlaceholders);
      if (made) out.push(...made);
    }
    return out;
  }

  async node(node, partName, T, parentBox, skipPlaceholders) {
    const t = tagOf(node);
    if (t === 'mc:AlternateContent') {
      // The fallback is what a reader without the extension shows; else the first choice.
      const pick = child(node, 'mc:Fallback') || child(node, 'mc:Choice');
      return pick ? this.shapes(pick, partName, T, parentBox, { skipPlaceholders }) : null;
    }
    if (!['p:sp', 'p:cxnSp', 'p:pic', 'p:grpSp', 'p:graphicFrame'].includes(t)) return null;
    const { name, hidden } = nameOf(node);
    if (hidden) return null;
    const ph = placeholderOf(node);
    if (ph && skipPlaceholders) return null;
    if (t === 'p:grpSp') return this.group(node, partName, T, parentBox, name);
    if (t === 'p:pic') return this.picture(node, partName, T, parentBox, name, ph);
    if (t === 'p:graphicFrame') return this.frame(node, partName, T, parentBox, name);
    return this.shape(node, partName, T, parentBox, name, ph);
  }

  inherited(ph) {
    if (!ph) return { layoutSp: null, masterSp: null };
    const layoutSp = findPlaceholder(this.inherit.layoutTree, ph);
    const masterSp = findPlaceholder(this.inherit.masterTree, layoutSp ? placeholderOf(layoutSp) || ph : ph, { master: true });
    return { layoutSp, masterSp };
  }

  async group(node, partName, T, parentBox, name) {
    const xf = xfrmOf(child(node, 'p:grpSpPr'));
    if (!xf) return this.shapes(node, partName, T, parentBox);
    const box = stageBox(xf, T, this.ctx);
    const chx = num(attr(xf.chOff, 'x'), xf.x);
    const chy = num(attr(xf.chOff, 'y'), xf.y);
    const chcx = num(attr(xf.chExt, 'cx'), xf.cx) || xf.cx || 1;
    const chcy = num(attr(xf.chExt, 'cy'), xf.cy) || xf.cy || 1;
    const kx = xf.cx && chcx ? xf.cx / chcx : 1;
    const ky = xf.cy && chcy ? xf.cy / chcy : 1;
    const inner = { sx: T.sx * kx, sy: T.sy * ky, tx: T.sx * (xf.x - chx * kx) + T.tx, ty: T.sy * (xf.y - chy * ky) + T.ty };
    const kidsOut = await this.shapes(node, partName, inner, box);
    if (!kidsOut.length) return null;
    return [{ type: 'group', ...geometryFields(relBox(box, parentBox), xf), children: kidsOut, name }];
  }

  // A shape: its outline, fill and text. `asSlot` draws a placeholder as the text slot it
  // gives, with sample words in place of its own text (a layout's prompt).
  async shape(node, partName, T, parentBox, name, ph, { asSlot = false } = {}) {
    const ctx = this.ctx;
    const spPr = child(node, 'p:spPr');
    const { layoutSp, masterSp } = this.inherited(ph);
    const xf = xfrmOf(spPr) || xfrmOf(child(layoutSp, 'p:spPr')) || xfrmOf(child(masterSp, 'p:spPr'));
    if (!xf) return null;
    const abs = stageBox(xf, T, ctx);
    const b = relBox(abs, parentBox);
    const pictureFill = pictureFillOf(spPr);
    if (pictureFill && !(child(node, 'p:txBody') && textOf(child(node, 'p:txBody')).trim())) {
      const pictured = await this.filledPicture(pictureFill, partName, b, xf, name, spPr);
      if (pictured) return pictured;
    }
    const refs = styleRefs(node, ctx);
    const ownFill = readFill(spPr, ctx);
    const inheritedFill = ownFill ?? readFill(child(layoutSp, 'p:spPr'), ctx) ?? readFill(child(masterSp, 'p:spPr'), ctx);
    const fill = fillField(inheritedFill ?? refs.fill);
    const ln = child(spPr, 'a:ln');
    const stroke = lineOf(ln, ctx, ln && child(ln, 'a:noFill') ? null : refs.line);
    const shadow = shadowOf(spPr, ctx);
    const styles = [];
    const bodyPrs = [];
    for (const s of [layoutSp, masterSp]) {
      const tb = child(s, 'p:txBody');
      if (tb) {
        styles.push(child(tb, 'a:lstStyle'));
        bodyPrs.push(child(tb, 'a:bodyPr'));
      }
    }
    if (ph) styles.push(TITLE_TYPES.has(ph.type) ? this.inherit.masterStyles.title : ['body', 'subTitle', 'obj'].includes(ph.type) ? this.inherit.masterStyles.body : this.inherit.masterStyles.other);
    else styles.push(this.inherit.defaultTextStyle);
    // An empty text placeholder is still where the slide's words go: it is kept as a text
    // slot with sample words, in its inherited look.
    const ownBody = child(node, 'p:txBody');
    const slot = ph && TEXT_SLOT_TYPES.has(ph.type) && (asSlot || !ownBody || textOf(ownBody).trim() === '');
    const txBody = slot ? sampleTextBody(ownBody, ph.type) : ownBody;
    const body = readTextBody(txBody, styles.filter(Boolean), ctx, { fontRefColor: refs.font, bodyPrs });
    const hasText = body && body.text.trim() !== '';
    const outline = outlineOf(spPr, b, xf);
    const out = [];
    if (!hasText) {
      const v = vectorElement(outline, name, fill, stroke, shadow, xf, tagOf(node) === 'p:cxnSp' ? markersOf(ln) : markersOf(ln));
      return v ? [v] : null;
    }
    // Text sits inside the body insets; a box that shows (fill or border) stays its own
    // shape when the insets would move it, so both land where the slide shows them.
    const ins = body.insets;
    const inner = { x: round2(b.x + ins.l / ctx.emuPerPx), y: round2(b.y + ins.t / ctx.emuPerPx), w: round2(Math.max(1, b.w - (ins.l + ins.r) / ctx.emuPerPx)), h: round2(Math.max(1, b.h - (ins.t + ins.b) / ctx.emuPerPx)) };
    const zeroInsets = ins.l + ins.r + ins.t + ins.b === 0;
    const visibleBox = fill || stroke || shadow;
    if (visibleBox && (!zeroInsets || !isRectLike(spPr) || xf.rot)) {
      const v = vectorElement(outline, name, fill, stroke, shadow, xf);
      if (v) out.push(v);
      out.push(textElement(body, inner, xf, name, {}));
    } else {
      out.push(textElement(body, zeroInsets ? b : inner, xf, name, { fill, stroke, shadow }));
    }
    // A slide number, date or footer is the master's field, the same on every slide: part of
    // the design, not a place for the slide's words.
    if (ph && FIELD_TYPES.has(ph.type)) out[out.length - 1].decorative = true;
    if (slot) slotCapacity(out[out.length - 1]);
    return out;
  }

  // A shape filled with a picture, drawn as that picture over the shape's box.
  async filledPicture(rId, partName, b, xf, name, spPr) {
    const target = await this.ctx.pkg.relTarget(partName, rId);
    const data = target ? await this.ctx.media(target) : null;
    if (!data) return null;
    const el = { type: 'image', ...geometryFields(b, xf), data, fit: child(at(spPr, 'a:blipFill'), 'a:tile') ? 'cover' : 'fill' };
    if (attr(child(spPr, 'a:prstGeom'), 'prst') === 'ellipse') {
      const r = Math.min(b.w, b.h) / 2;
      el.border_radius = { tl: r, tr: r, bl: r, br: r };
    }
    return [{ ...el, decorative: true, name, is_icon: false }];
  }

  async picture(node, partName, T, parentBox, name, ph) {
    const ctx = this.ctx;
    const spPr = child(node, 'p:spPr');
    const { layoutSp, masterSp } = this.inherited(ph);
    const xf = xfrmOf(spPr) || xfrmOf(child(layoutSp, 'p:spPr')) || xfrmOf(child(masterSp, 'p:spPr'));
    if (!xf) return null;
    const blipFill = child(node, 'p:blipFill');
    const blip = child(blipFill, 'a:blip');
    const rId = attr(blip, 'r:embed');
    const target = rId ? await ctx.pkg.relTarget(partName, rId) : null;
    const data = target ? await ctx.media(target) : null;
    if (!data) return null;
    const b = relBox(stageBox(xf, T, ctx), parentBox);
    const el = { type: 'image', ...geometryFields(b, xf) };
    const alpha = num(attr(child(blip, 'a:alphaModFix'), 'amt'));
    if (alpha !== null && alpha < 100000) el.opacity = round2(alpha / 100000);
    el.data = data;
    const src = child(blipFill, 'a:srcRect');
    const crop = src ? ['l', 't', 'r', 'b'].map((k) => num(attr(src, k), 0) / 100000) : [0, 0, 0, 0];
    if (crop.some((c) => c > 0)) {
      // A crop shows part of the picture: cover the box, zoomed and centred on that part.
      const [l, t, r, bt] = crop;
      el.fit = 'cover';
      if (l + r > 0 && l + r < 1) el.focus_x = round2(l / (l + r));
      if (t + bt > 0 && t + bt < 1) el.focus_y = round2(t / (t + bt));
      const zoom = 1 / Math.max(0.01, Math.min(1 - l - r, 1 - t - bt));
      if (zoom > 1.01) el.crop_scale = round2(zoom);
    } else el.fit = 'fill';
    if (attr(child(spPr, 'a:prstGeom'), 'prst') === 'ellipse') {
      const r = Math.min(b.w, b.h) / 2;
      el.border_radius = { tl: r, tr: r, bl: r, br: r };
    }
    el.decorative = false;
    el.name = name;
    el.is_icon = false;
    return [el];
  }

  async frame(node, partName, T, parentBox, name) {
    const ctx = this.ctx;
    const xf = xfrmOf(node);
    if (!xf) return null;
    const b = relBox(stageBox(xf, T, ctx), parentBox);
    const data = at(node, 'a:graphic', 'a:graphicData');
    const tbl = child(data, 'a:tbl');
    if (tbl) return [this.table(tbl, b, xf, name)];
    const chartRef = child(data, 'c:chart');
    if (chartRef) {
      const target = await ctx.pkg.relTarget(partName, attr(chartRef, 'r:id'));
      const root = target ? await ctx.pkg.xml(target) : null;
      const fields = root ? readChart(root, ctx) : null;
      if (!fields) return null;
      const g = geometryFields(b, xf);
      // Charts below 80 x 60 px are refused by the element model; such a chart keeps its
      // corner and grows to that size.
      g.size = { width: Math.max(80, g.size.width), height: Math.max(60, g.size.height) };
      return [{ type: 'chart', ...g, ...fields, decorative: false, name }];
    }
    // Other frames (OLE objects, diagrams) show their fallback picture when they have one.
    const pic = at(data, 'p:oleObj', 'p:pic') || at(data, 'mc:AlternateContent', 'mc:Fallback', 'p:oleObj', 'p:pic');
    if (pic) return this.picture(pic, partName, T, parentBox, name, null).then((r) => r && r.map((e) => ({ ...e, ...geometryFields(b, xf), data: e.data })));
    return null;
  }

  table(tbl, b, xf, name) {
    const ctx = this.ctx;
    const styled = tableStyleLook(tbl, ctx);
    const trs = children(tbl, 'a:tr');
    const nCols = children(child(tbl, 'a:tblGrid'), 'a:gridCol').length || Math.max(0, ...trs.map((tr) => children(tr, 'a:tc').length));
    const cellOf = (tc, r, c) => {
      // The table's style gives what the cell does not say itself.
      const look = styled ? styled(r, c, trs.length, nCols) : {};
      const body = readTextBody(child(tc, 'a:txBody'), [this.inherit.defaultTextStyle].filter(Boolean), ctx, { fontRefColor: look.color ?? null });
      const paras = body ? body.paragraphs : [];
      const runs = flattenRuns(paras).filter((r) => r.text !== '' || paras.length === 1);
      // The style's text colour stands above the deck's default text style, below a colour
      // the cell's own runs set.
      const ownColour = look.color && runsSetColour(child(tc, 'a:txBody'));
      for (const run of runs) {
        if (!run.font) continue;
        if (look.color && !ownColour) run.font.color = look.color;
        if (look.bold !== undefined && run.font.bold === undefined) run.font.bold = look.bold;
        if (look.italic && run.font.italic === undefined) run.font.italic = true;
      }
      const cell = {};
      const tcPr = child(tc, 'a:tcPr');
      const f = fillField(readFill(tcPr, ctx) ?? look.fill ?? null);
      if (f) cell.color = f;
      const firstRun = runs.find((r) => r.text.trim());
      if (firstRun) cell.font = { ...firstRun.font };
      const align = paras.find((p) => p.align)?.align;
      if (align) cell.alignment = align;
      const borders = {};
      for (const [k, tag] of [['top', 'a:lnT'], ['right', 'a:lnR'], ['bottom', 'a:lnB'], ['left', 'a:lnL']]) {
        // The cell's own line, even "none", stands above the one its table style draws there.
        const ln = child(tcPr, tag) ?? look.edges?.[k] ?? null;
        const s = ln ? lineOf(ln, ctx, null) : null;
        if (s) borders[k] = s;
      }
      if (Object.keys(borders).length) cell.borders = borders;
      cell.runs = runs.length ? runs : [{ text: '' }];
      // A merged cell keeps its extent; the cells it covers (hMerge, vMerge) are left out.
      for (const [key, a] of [['col_span', 'gridSpan'], ['row_span', 'rowSpan']]) {
        const n = Number(attr(tc, a));
        if (Number.isInteger(n) && n > 1) cell[key] = n;
      }
      return cell;
    };
    const rows = trs.map((tr, r) =>
      children(tr, 'a:tc')
        .map((tc, c) => ({ tc, c }))
        .filter(({ tc }) => attr(tc, 'hMerge') !== '1' && attr(tc, 'vMerge') !== '1')
        .map(({ tc, c }) => cellOf(tc, r, c)),
    );
    const [header = [], ...body] = rows;
    return {
      type: 'table',
      ...geometryFields(b, xf),
      columns: header,
      rows: body,
      decorative: false,
      name,
      max_columns: header.length,
      min_columns: header.length ? 1 : 0,
      max_rows: body.length,
      min_rows: body.length ? 1 : 0,
    };
  }
}
