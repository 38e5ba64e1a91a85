// Infographics drawn as native, editable shapes. Only the kinds whose drawing is a handful of
// boxes are drawn here; the others come as pictures the renderer made (see
// elementsNeedingImages), and when no picture came, as item cards so no content is lost.

import { infographicTextSize, itemsOf, itemTextSizes, itemTexts as canvasItemTexts } from '../render/infographics/canvas.js';
import { fallbackFit, fallbackLines } from './autofit.js';
import { loadImage } from './images.js';
import { hexColor, inches, isNum, points } from './units.js';

export const NATIVE_INFOGRAPHICS = new Set(['progress_bar', 'timeline', 'chevron_process']);
// Native kinds that also draw their items' icons (as pictures among the shapes); the others
// become a picture when their items have icons.
export const NATIVE_WITH_ICONS = new Set(['timeline']);

// An item's icon as picture data for the PPTX, painted in its colour (else `fallback`) as the
// page paints it: an SVG icon drawn in currentColor takes the colour in its own markup.
function iconPicture(icon, fallback) {
  if (!icon || typeof icon.url !== 'string') return null;
  const img = loadImage(icon.url);
  if (!img) return null;
  if (img.mime !== 'image/svg+xml') return img.data;
  const colour = `#${hexColor(icon.color) || fallback}`;
  let svg = Buffer.from(img.data.slice(img.data.indexOf(',') + 1), 'base64').toString('utf8');
  svg = svg.replace(/currentColor/g, colour);
  if (!/<svg\b[^>]*\bfill\s*=/i.test(svg)) svg = svg.replace(/<svg\b/i, `<svg fill="${colour}"`);
  return `image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
}

const PALETTE = ['2563EB', '16A34A', 'EA580C', '9333EA', 'DB2777', '0891B2', 'CA8A04', '4F46E5'];

function colorsOf(el) {
  const c = (Array.isArray(el.colors) ? el.colors : []).map(hexColor).filter(Boolean);
  return c.length ? c : PALETTE;
}

const itemTexts = (item) =>
  typeof item === 'string'
    ? { heading: item, description: '' }
    : { heading: [item?.label, item?.heading].filter((s) => typeof s === 'string' && s).join(' · '), description: typeof item?.description === 'string' ? item.description : '' };

// A label in a plain box: marked to shrink only when the fallback estimate says it overflows,
// with the scale that fits (a marked box is laid out by the reader's own fitting).
function text(slide, s, x, y, w, h, size, color, extra = {}) {
  if (!s) return;
  const fit = fallbackFit([{ text: s, bold: extra.bold === true, size, lineHeight: 1.2 }], { w, h });
  slide.addText(s, { x: inches(x), y: inches(y), w: inches(w), h: inches(h), fontSize: points(size), color, margin: 0, valign: 'middle', align: 'center', ...(fit ? { fit: 'shrink', fontScale: fit.scale } : {}), ...extra });
}

function progressBar(slide, pptx, el, b, colors, textColor) {
  const d = el.data || {};
  const lo = isNum(d.min_value) ? d.min_value : 0;
  const hi = isNum(d.max_value) ? d.max_value : 100;
  const v = isNum(d.value) ? d.value : lo;
  const frac = hi > lo ? Math.max(0, Math.min(1, (v - lo) / (hi - lo))) : 0;
  const barH = Math.min(b.h * 0.45, 28);
  const barY = b.y + b.h - barH;
  const r = inches(barH / 2);
  slide.addShape(pptx.ShapeType.roundRect, { x: inches(b.x), y: inches(barY), w: inches(b.w), h: inches(barH), rectRadius: r, fill: { color: 'E5E7EB' }, line: { type: 'none' } });
  if (frac > 0) slide.addShape(pptx.ShapeType.roundRect, { x: inches(b.x), y: inches(barY), w: inches(Math.max(barH, b.w * frac)), h: inches(barH), rectRadius: r, fill: { color: colors[0] }, line: { type: 'none' } });
  const pct = hi > lo ? `${Math.round(frac * 100)}%` : String(v);
  text(slide, pct, b.x, b.y, b.w, Math.max(12, b.h - barH - 4), Math.min(22, Math.max(10, b.h - barH - 8)), textColor, { align: 'right', fontFace: familyOf(el) });
}

// The renderer sets an infographic's labels in the family of the slide's texts
// (prepareSlideTree), else in the page's own.
const PAGE_FAMILY = 'DejaVu Sans';
const familyOf = (el) => (typeof el._font_family === 'string' && el._font_family.trim() ? el._font_family.trim() : PAGE_FAMILY);

// Laid out as the renderer draws it (render/infographics/sequences.js): the line joins the
// first and the last dot at half height, and the items' texts sit in turn above and below it,
// each as one box of label, bold heading and description at the renderer's sizes and exact
// line heights (a proportional spacing is taken of the font's own line height, not of its size).
// The texts are in the page's own face, so the fallback estimate is theirs: a box is marked to
// shrink only when its text overflows, with the scale that fits (a marked box is laid out by
// the reader's own fitting, which wraps a text that fits differently).
function timeline(slide, pptx, el, b, colors, textColor) {
  const items = itemsOf(el.data);
  if (!items.length) return;
  const base = infographicTextSize(b.w, b.h);
  const midY = b.h / 2;
  const step = b.w / items.length;
  const rel = (x, y) => ({ x: inches(b.x + x), y: inches(b.y + y) });
  if (items.length > 1) slide.addShape(pptx.ShapeType.line, { ...rel(step / 2, midY), w: inches(b.w - step), h: 0, line: { color: '9CA3AF', width: points(3) } });
  items.forEach((item, i) => {
    const cx = step * (i + 0.5);
    const r = Math.min(14, step / 6);
    slide.addShape(pptx.ShapeType.ellipse, { ...rel(cx - r, midY - r), w: inches(2 * r), h: inches(2 * r), fill: { color: colors[i % colors.length] }, line: { color: 'FFFFFF', width: points(3) } });
    const t = canvasItemTexts(item);
    const above = i % 2 === 0;
    const pieces = [];
    const para = { align: 'center', breakLine: true };
    const size = itemTextSizes(base);
    if (t.label) pieces.push({ text: t.label, options: { ...para, fontSize: points(size.label), bold: true, color: textColor, transparency: 15 } });
    if (t.heading) pieces.push({ text: t.heading, options: { ...para, fontSize: points(size.heading), bold: true, color: textColor, lineSpacing: points(size.heading * 1.2) } });
    if (t.description) pieces.push({ text: t.description, options: { ...para, fontSize: points(size.description), color: textColor, lineSpacing: points(size.description * 1.25), paraSpaceBefore: t.heading ? points(size.gap) : 0 } });
    if (!pieces.length) return;
    delete pieces[pieces.length - 1].options.breakLine;
    const estimate = [
      t.label && { text: t.label, bold: true, size: size.label, lineHeight: 1.2 },
      t.heading && { text: t.heading, bold: true, size: size.heading, lineHeight: 1.2, pitchPx: size.heading * 1.2 },
      t.description && { text: t.description, size: size.description, lineHeight: 1.25, pitchPx: size.description * 1.25 },
    ].filter(Boolean);
    const w = step - 8;
    // The page sets an item's icon (1.6 times the base size, 4 px above the texts) at the top
    // of the texts' column: above the line the column ends at the box's foot, so the icon sits
    // over the texts' height; below it the column starts at the box's top and pushes the texts
    // down.
    const icon = t.icon ? iconPicture(t.icon, textColor) : null;
    const iconSize = icon ? base * 1.6 : 0;
    const iconRoom = icon ? iconSize + 4 : 0;
    const h = Math.max(0, midY - 24 - (above ? 0 : iconRoom));
    const fit = fallbackFit(estimate, { w, h: Math.max(0, above ? h - iconRoom : h) }, { gap: size.gap });
    const top = above ? 0 : midY + 20 + iconRoom;
    slide.addText(pieces, { ...rel(cx - step / 2 + 4, top), w: inches(w), h: inches(h), margin: 0, valign: above ? 'bottom' : 'top', align: 'center', fontFace: familyOf(el), ...(fit ? { fit: 'shrink', fontScale: fit.scale } : {}) });
    if (icon) {
      const textHeight = estimate.reduce((sum, p, k) => sum + fallbackLines([{ text: p.text, bold: p.bold }], p.size, w) * (p.pitchPx ?? p.size * p.lineHeight) + (k > 0 && p === estimate[estimate.length - 1] && t.description ? size.gap : 0), 0) * (fit ? fit.scale : 1);
      const iconTop = above ? Math.max(0, midY - 24 - textHeight - iconRoom) : midY + 20;
      const alt = [t.label, t.heading].filter(Boolean).join(' ');
      slide.addImage({ ...rel(cx - iconSize / 2, iconTop), w: inches(iconSize), h: inches(iconSize), data: icon, ...(alt ? { altText: alt } : {}) });
    }
  });
}

function chevrons(slide, pptx, el, b, colors) {
  const items = Array.isArray(el.data?.items) ? el.data.items : [];
  if (!items.length) return;
  const overlap = Math.min(24, b.w / items.length / 5);
  const w = (b.w + overlap * (items.length - 1)) / items.length;
  const h = Math.min(b.h * 0.45, 120);
  items.forEach((item, i) => {
    const x = b.x + i * (w - overlap);
    const shape = i === 0 ? pptx.ShapeType.homePlate : pptx.ShapeType.chevron;
    const t = itemTexts(item);
    slide.addText(t.heading, { shape, x: inches(x), y: inches(b.y), w: inches(w), h: inches(h), fill: { color: colors[i % colors.length] }, color: 'FFFFFF', bold: true, fontFace: familyOf(el), fontSize: points(16), align: 'center', valign: 'middle', margin: 0, fit: 'shrink' });
    text(slide, t.description, x + 6, b.y + h + 8, w - overlap - 12, b.h - h - 8, 12, hexColor(el.text_color) || '374151', { valign: 'top', fontFace: familyOf(el) });
  });
}

// Cards in one row: the content of any kind, kept as editable text.
function cards(slide, pptx, el, b, colors, textColor) {
  const d = el.data || {};
  const raw = Array.isArray(d.items) ? d.items : Array.isArray(d.rows) ? d.rows.map((r) => ({ heading: r?.label })) : [];
  const items = raw.length ? raw : [{ heading: d.title || d.center_label || el.name || d.type || 'Infographic' }];
  const title = [d.title, d.center_label].find((s) => typeof s === 'string' && s);
  let top = b.y;
  if (title && raw.length) {
    text(slide, title, b.x, b.y, b.w, Math.min(40, b.h * 0.2), 18, textColor, { bold: true, fontFace: familyOf(el) });
    top += Math.min(44, b.h * 0.22);
  }
  const gap = 8;
  const w = (b.w - gap * (items.length - 1)) / items.length;
  items.forEach((item, i) => {
    const t = itemTexts(item);
    const x = b.x + i * (w + gap);
    slide.addShape(pptx.ShapeType.roundRect, { x: inches(x), y: inches(top), w: inches(w), h: inches(b.y + b.h - top), rectRadius: inches(8), fill: { color: colors[i % colors.length], transparency: 80 }, line: { color: colors[i % colors.length], width: 1 } });
    const value = isNum(item?.value) ? `${item.value}` : '';
    text(slide, [value, t.heading].filter(Boolean).join('  '), x + 6, top + 6, w - 12, 36, 15, textColor, { bold: true, valign: 'top', fontFace: familyOf(el) });
    text(slide, t.description, x + 6, top + 44, w - 12, Math.max(10, b.y + b.h - top - 50), 12, textColor, { valign: 'top', fontFace: familyOf(el) });
  });
}

export function drawInfographic(slide, pptx, el, box) {
  const colors = colorsOf(el);
  const textColor = hexColor(el.text_color) || '1F2937';
  const kind = el.data?.type;
  if (kind === 'progress_bar') progressBar(slide, pptx, el, box, colors, textColor);
  else if (kind === 'timeline') timeline(slide, pptx, el, box, colors, textColor);
  else if (kind === 'chevron_process') chevrons(slide, pptx, el, box, colors);
  else cards(slide, pptx, el, box, colors, textColor);
}
