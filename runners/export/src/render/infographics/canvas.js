// The drawing surface every infographic kind uses: SVG shapes underneath, HTML text boxes on
// top (so headings and descriptions wrap inside their room instead of running over), both in
// the element's own pixel space.

import { fallbackLines, fallbackWidth } from '../../pptx_export/autofit.js';
import { drawableFontSize } from '../font_grid.js';
import { contrastText, esc, isNum, num, palette, px, shade, color } from '../markup.js';

// Text grows with the box, within readable bounds (the PPTX writer draws its native kinds at
// the same size).
export const infographicTextSize = (width, height) => Math.max(10, Math.min(18, Math.min(width / 32, height / 14)));

// The sizes of an item's label, heading and description for a text of size `s`, and the gap
// above the description: on the grid every reader draws exactly (font_grid.js), the same for
// the PDF and for the PPTX's native kinds.
export function itemTextSizes(s) {
  return { label: drawableFontSize(s * 0.8), heading: drawableFontSize(s), description: drawableFontSize(s * 0.78), gap: s * 0.2 };
}

// Share of a text room's height and width an item's texts may take by the estimate (the widest
// fallback face, as the content sizing judges texts): the drawn face is narrower.
const ROOM_HEIGHT_SHARE = 0.92;
const ROOM_WIDTH_SHARE = 0.95;

// Whether an item's texts (itemTexts) fit a room w x h at text size s, laid out as text() lays
// them out: the icon, the label, the bold heading (line height 1.2), the gap and the
// description (1.25).
function itemFits(t, s, w, h) {
  const z = itemTextSizes(s);
  const parts = [
    [t.label, z.label, 1.25, true],
    [t.heading, z.heading, 1.2, true],
    [t.description, z.description, 1.25, false],
  ].filter(([text]) => text);
  let height = t.icon ? s * 1.6 + 4 : 0;
  for (const [text, size, lh, bold] of parts) {
    for (const word of text.split(/\s+/)) if (word && fallbackWidth(word, bold) * size > w * ROOM_WIDTH_SHARE) return false;
    height += fallbackLines([{ text, bold }], size, w * ROOM_WIDTH_SHARE) * size * lh;
  }
  if (t.description && parts.length > 1) height += z.gap;
  return height <= h * ROOM_HEIGHT_SHARE;
}

// The largest whole text size from `least` up to `most` at which every item's texts fit a room
// w x h; `least` when none larger does.
export function largestItemSize(items, w, h, least, most) {
  let best = least;
  for (let s = Math.floor(least) + 1; s <= most; s++) {
    if (!items.every((t) => itemFits(t, s, w, h))) break;
    best = s;
  }
  return best;
}

export class Canvas {
  constructor(el, width, height) {
    this.w = width;
    this.h = height;
    this.colors = palette(el.colors);
    this.textColor = color(el.text_color, '#1F2937');
    this.shapes = [];
    this.labels = [];
    this.base = infographicTextSize(width, height);
    // A band to fill (set by the content sizing of a built-in layout, render/content_sizing.js):
    // a drawer that knows how may lay its items out over the whole box, its texts up to this size.
    const band = el._fill_band;
    this.fillBand = band && isNum(band.max_text_size) && band.max_text_size > this.base ? { maxTextSize: band.max_text_size } : null;
  }

  color(i) {
    return this.colors[((i % this.colors.length) + this.colors.length) % this.colors.length];
  }

  light(i, amount = 0.8) {
    return shade(this.color(i), amount);
  }

  onColor(fill) {
    return contrastText(fill);
  }

  rect(x, y, w, h, fill, { r = 0, stroke = null, sw = 1, opacity = null } = {}) {
    this.shapes.push(`<rect x="${px(x)}" y="${px(y)}" width="${px(Math.max(0, w))}" height="${px(Math.max(0, h))}" rx="${px(r)}" fill="${fill}"${stroke ? ` stroke="${stroke}" stroke-width="${px(sw)}"` : ''}${opacity !== null ? ` fill-opacity="${px(opacity)}"` : ''}/>`);
  }

  circle(cx, cy, r, fill, { stroke = null, sw = 1 } = {}) {
    this.shapes.push(`<circle cx="${px(cx)}" cy="${px(cy)}" r="${px(Math.max(0, r))}" fill="${fill}"${stroke ? ` stroke="${stroke}" stroke-width="${px(sw)}"` : ''}/>`);
  }

  poly(points, fill, { stroke = null, sw = 1 } = {}) {
    this.shapes.push(`<polygon points="${points.map(([x, y]) => `${px(x)},${px(y)}`).join(' ')}" fill="${fill}"${stroke ? ` stroke="${stroke}" stroke-width="${px(sw)}"` : ''}/>`);
  }

  path(d, fill, { stroke = null, sw = 1, dash = null } = {}) {
    this.shapes.push(`<path d="${d}" fill="${fill}"${stroke ? ` stroke="${stroke}" stroke-width="${px(sw)}"` : ''}${dash ? ` stroke-dasharray="${dash}"` : ''}/>`);
  }

  line(x1, y1, x2, y2, stroke, sw = 2, { dash = null, arrow = false } = {}) {
    this.shapes.push(`<line x1="${px(x1)}" y1="${px(y1)}" x2="${px(x2)}" y2="${px(y2)}" stroke="${stroke}" stroke-width="${px(sw)}"${dash ? ` stroke-dasharray="${dash}"` : ''}${arrow ? ' marker-end="url(#ig-arrow)"' : ''}/>`);
    if (arrow) this.usesArrow = true;
  }

  // A text box; `heading` bold above `description`, wrapped and centred unless told otherwise.
  text(x, y, w, h, { heading = '', description = '', label = '', icon = null, size = null, fill = null, align = 'center', valign = 'center', weight = 700 } = {}) {
    const s = size ?? this.base;
    const sizes = itemTextSizes(s);
    const c = fill ?? this.textColor;
    const parts = [];
    if (icon) parts.push(iconHtml(icon, s * 1.6, c, align));
    if (label) parts.push(`<div style="font-size:${px(sizes.label)}px;opacity:0.85;font-weight:600">${esc(label)}</div>`);
    if (heading) parts.push(`<div style="font-size:${px(sizes.heading)}px;font-weight:${weight};line-height:1.2">${esc(heading)}</div>`);
    if (description) parts.push(`<div style="font-size:${px(sizes.description)}px;line-height:1.25;margin-top:${px(sizes.gap)}px;opacity:0.9">${esc(description)}</div>`);
    if (!parts.length) return;
    const justify = { start: 'flex-start', center: 'center', end: 'flex-end' }[valign] ?? 'center';
    this.labels.push(
      `<div class="ig-text" data-fit="text" style="left:${px(x)}px;top:${px(y)}px;width:${px(Math.max(0, w))}px;height:${px(Math.max(0, h))}px;color:${c};text-align:${align};justify-content:${justify}">${parts.join('')}</div>`,
    );
  }

  // A label turned a quarter left (an axis title), bold, in a box that is `w` wide and `h` high
  // before the turn and turns about its centre.
  turnedText(x, y, w, h, text, size) {
    if (!text) return;
    this.labels.push(`<div class="ig-text" style="left:${px(x)}px;top:${px(y)}px;width:${px(w)}px;height:${px(h)}px;transform:rotate(-90deg);color:${this.textColor};font-weight:700;font-size:${px(size)}px;justify-content:center;text-align:center">${esc(text)}</div>`);
  }

  // A picture (a data URI) covering its box, cut to a circle when `round`; `alt` names it for
  // readers of the PPTX (the page's picture is a background).
  picture(x, y, w, h, url, { round = false } = {}) {
    this.labels.push(`<div class="ig-image" style="left:${px(x)}px;top:${px(y)}px;width:${px(w)}px;height:${px(h)}px;${round ? 'border-radius:50%;' : ''}background-image:url('${esc(url)}');background-size:cover;background-position:center"></div>`);
  }

  html() {
    const defs = this.usesArrow
      ? `<defs><marker id="ig-arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="6" markerHeight="6" orient="auto" fill="#6B7280"><path d="M0,0 L10,5 L0,10 z"/></marker></defs>`
      : '';
    return `<svg class="ig-shapes" xmlns="http://www.w3.org/2000/svg" width="${px(this.w)}" height="${px(this.h)}" viewBox="0 0 ${px(this.w)} ${px(this.h)}">${defs}${this.shapes.join('')}</svg>${this.labels.join('')}`;
  }
}

// An item's icon above its texts. Only pictures already inlined as data URIs are drawn (the
// page loads nothing else); one with a colour is painted in it through a mask, as icons are.
const INLINE_IMAGE = /^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i;

export function itemIcon(it) {
  const icon = it?.icon;
  if (!icon || typeof icon !== 'object' || typeof icon.url !== 'string' || !INLINE_IMAGE.test(icon.url)) return null;
  return { url: icon.url, color: color(icon.color) };
}

function iconHtml(icon, size, fallbackColor, align) {
  const margin = align === 'left' ? '0 0 4px 0' : align === 'right' ? '0 0 4px auto' : '0 auto 4px';
  const box = `width:${px(size)}px;height:${px(size)}px;flex:none;margin:${margin}`;
  if (icon.color || /^data:image\/svg/i.test(icon.url)) {
    const paint = icon.color ?? fallbackColor;
    return `<div class="ig-icon" style="${box};background:${paint};-webkit-mask:url(${icon.url}) center/contain no-repeat;mask:url(${icon.url}) center/contain no-repeat"></div>`;
  }
  return `<img class="ig-icon" alt="" src="${icon.url}" style="${box};object-fit:contain">`;
}

// The texts of an item as the text boxes take them.
export const itemTexts = (it) => ({ heading: str(it.heading), description: str(it.description), label: str(it.label || it.focus), icon: itemIcon(it) });

// Items as objects: plain strings (which the normaliser lets through) become headings.
export function itemsOf(data) {
  const items = Array.isArray(data?.items) ? data.items : [];
  return items.map((it) => {
    if (it && typeof it === 'object') return it;
    return { heading: it === null || it === undefined ? '' : String(it) };
  });
}

export const str = (v) => (typeof v === 'string' ? v : isNum(v) ? String(v) : '');

export { num, px, esc, shade };
