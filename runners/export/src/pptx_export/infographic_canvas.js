// The infographic drawing surface for the PPTX: the same calls the page's Canvas takes
// (render/infographics/canvas.js), written as native shapes, text boxes and pictures, so that
// every kind of the catalogue is drawn by one drawer for both files and stays editable,
// searchable and readable in the PPTX. Shapes go under the texts, as in the page, where the
// SVG holds every shape and the text boxes lie on top of it.

import { Canvas, itemTextSizes } from '../render/infographics/canvas.js';
import { fallbackFit, fallbackLines } from './autofit.js';
import { loadImage } from './images.js';
import { pointsExtent, svgPathPoints } from './svg_path.js';
import { hexColor, inches, points } from './units.js';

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

const fillOf = (paint, opacity = null) => {
  const color = hexColor(paint);
  if (!color) return undefined;
  return opacity !== null && opacity < 1 ? { color, transparency: Math.round((1 - Math.max(0, opacity)) * 100) } : { color };
};
const strokeOf = (paint, width, extra = {}) => {
  const color = hexColor(paint);
  return color && width > 0 ? { color, width: points(width), ...extra } : undefined;
};
// The page's dash patterns ("6 4", "10 6") are all long dashes against their gaps.
const DASH = 'dash';
const VALIGN = { start: 'top', center: 'middle', end: 'bottom' };

export class PptxCanvas extends Canvas {
  // `box`: the element's box on the stage; `family`: the face of the labels.
  constructor(el, box, family) {
    super(el, box.w, box.h);
    this.box = box;
    this.family = family;
    this.drawShapes = [];
    this.drawTexts = [];
  }

  at(x, y) {
    return { x: inches(this.box.x + x), y: inches(this.box.y + y) };
  }

  rect(x, y, w, h, fill, { r = 0, stroke = null, sw = 1, opacity = null } = {}) {
    if (!(w > 0) || !(h > 0)) return;
    const radius = Math.min(Math.max(0, r), w / 2, h / 2);
    this.drawShapes.push((slide, pptx) =>
      slide.addShape(radius > 0 ? pptx.ShapeType.roundRect : pptx.ShapeType.rect, {
        ...this.at(x, y), w: inches(w), h: inches(h),
        ...(radius > 0 ? { rectRadius: inches(radius) } : {}),
        fill: fillOf(fill, opacity), line: stroke ? strokeOf(stroke, sw) : undefined,
      }),
    );
  }

  circle(cx, cy, r, fill, { stroke = null, sw = 1 } = {}) {
    if (!(r > 0)) return;
    this.drawShapes.push((slide, pptx) =>
      slide.addShape(pptx.ShapeType.ellipse, { ...this.at(cx - r, cy - r), w: inches(2 * r), h: inches(2 * r), fill: fillOf(fill), line: stroke ? strokeOf(stroke, sw) : undefined }),
    );
  }

  poly(pts, fill, { stroke = null, sw = 1 } = {}) {
    if (pts.length < 3) return;
    this.outline([...pts.map(([x, y], i) => ({ x, y, ...(i === 0 ? { moveTo: true } : {}) })), { close: true }], fill, stroke ? strokeOf(stroke, sw) : undefined);
  }

  path(d, fill, { stroke = null, sw = 1, dash = null } = {}) {
    const pts = svgPathPoints(d);
    if (pts) this.outline(pts, fill, stroke ? strokeOf(stroke, sw, dash ? { dashType: DASH } : {}) : undefined);
  }

  // A custom geometry in the canvas's pixels, placed at the box of its points.
  outline(pts, fill, line) {
    const e = pointsExtent(pts);
    if (!Number.isFinite(e.x) || !Number.isFinite(e.y)) return;
    const w = Math.max(e.w, 1);
    const h = Math.max(e.h, 1);
    const rel = pts.map((p) => {
      if (p.close) return p;
      const q = { x: inches(p.x - e.x), y: inches(p.y - e.y), ...(p.moveTo ? { moveTo: true } : {}) };
      if (p.curve) q.curve = { ...p.curve, x1: inches(p.curve.x1 - e.x), y1: inches(p.curve.y1 - e.y), ...(p.curve.x2 !== undefined ? { x2: inches(p.curve.x2 - e.x), y2: inches(p.curve.y2 - e.y) } : {}) };
      return q;
    });
    this.drawShapes.push((slide, pptx) => slide.addShape(pptx.ShapeType.custGeom, { ...this.at(e.x, e.y), w: inches(w), h: inches(h), points: rel, fill: fillOf(fill), line }));
  }

  line(x1, y1, x2, y2, stroke, sw = 2, { dash = null, arrow = false } = {}) {
    // A line shape runs from its box's top left to its bottom right; the flips make it start
    // at the first point, so that the arrow head sits at the second.
    const extra = { ...(dash ? { dashType: DASH } : {}), ...(arrow ? { endArrowType: 'triangle' } : {}) };
    this.drawShapes.push((slide, pptx) =>
      slide.addShape(pptx.ShapeType.line, {
        ...this.at(Math.min(x1, x2), Math.min(y1, y2)), w: inches(Math.abs(x2 - x1)), h: inches(Math.abs(y2 - y1)),
        ...(x2 < x1 ? { flipH: true } : {}), ...(y2 < y1 ? { flipV: true } : {}),
        line: strokeOf(stroke, sw, extra),
      }),
    );
  }

  // A text box laid out as the page lays out its column: the icon (1.6 times the size, 4 px
  // above the texts), a label, a bold heading and a description, at the page's sizes and exact
  // line heights (a proportional spacing is taken of the font's own line height, not of its
  // size). The texts are judged in the widest fallback face: a box is marked to shrink only
  // when its text overflows there, with the scale that fits (a marked box is laid out by the
  // reader's own fitting, which wraps a text that fits differently).
  text(x, y, w, h, { heading = '', description = '', label = '', icon = null, size = null, fill = null, align = 'center', valign = 'center', weight = 700 } = {}) {
    if (!(w > 0) || !(h > 0)) return;
    const s = size ?? this.base;
    const sizes = itemTextSizes(s);
    const colour = hexColor(fill ?? this.textColor) || '1F2937';
    const para = { align, breakLine: true };
    const pieces = [];
    const estimate = [];
    if (label) {
      pieces.push({ text: label, options: { ...para, fontSize: points(sizes.label), bold: true, color: colour, transparency: 15 } });
      estimate.push({ text: label, bold: true, size: sizes.label, lineHeight: 1.2 });
    }
    if (heading) {
      const bold = weight >= 600;
      pieces.push({ text: heading, options: { ...para, fontSize: points(sizes.heading), bold, color: colour, lineSpacing: points(sizes.heading * 1.2) } });
      estimate.push({ text: heading, bold, size: sizes.heading, lineHeight: 1.2, pitchPx: sizes.heading * 1.2 });
    }
    if (description) {
      pieces.push({ text: description, options: { ...para, fontSize: points(sizes.description), color: colour, lineSpacing: points(sizes.description * 1.25), paraSpaceBefore: pieces.length ? points(sizes.gap) : 0 } });
      estimate.push({ text: description, size: sizes.description, lineHeight: 1.25, pitchPx: sizes.description * 1.25, gapBefore: pieces.length > 1 });
    }
    const picture = icon ? iconPicture(icon, colour) : null;
    if (!pieces.length && !picture) return;
    const iconSize = picture ? s * 1.6 : 0;
    const iconRoom = picture ? iconSize + 4 : 0;
    const room = { w, h: Math.max(0, h - iconRoom) };
    const fit = pieces.length ? fallbackFit(estimate, room, { gap: sizes.gap }) : null;
    const scale = fit ? fit.scale : 1;
    if (pieces.length) {
      delete pieces[pieces.length - 1].options.breakLine;
      this.drawTexts.push((slide) =>
        slide.addText(pieces, { ...this.at(x, y + iconRoom), w: inches(w), h: inches(room.h), margin: 0, valign: VALIGN[valign] ?? 'middle', align, fontFace: this.family, ...(fit ? { fit: 'shrink', fontScale: fit.scale } : {}) }),
      );
    }
    if (picture) {
      // The icon heads the column, which the box places at its top, middle or foot.
      const textHeight = estimate.reduce((sum, p) => sum + fallbackLines([{ text: p.text, bold: p.bold }], p.size, w) * (p.pitchPx ?? p.size * p.lineHeight) + (p.gapBefore ? sizes.gap : 0), 0) * scale;
      const column = Math.min(h, iconRoom + textHeight);
      const top = valign === 'start' ? 0 : valign === 'end' ? h - column : (h - column) / 2;
      const left = align === 'left' ? 0 : align === 'right' ? w - iconSize : (w - iconSize) / 2;
      const alt = [label, heading].filter(Boolean).join(' ') || description;
      this.drawTexts.push((slide) => slide.addImage({ ...this.at(x + left, y + top), w: inches(iconSize), h: inches(iconSize), data: picture, ...(alt ? { altText: alt } : {}) }));
    }
  }

  turnedText(x, y, w, h, text, size) {
    if (!text) return;
    const colour = hexColor(this.textColor) || '1F2937';
    this.drawTexts.push((slide) =>
      slide.addText(text, { ...this.at(x, y), w: inches(w), h: inches(h), rotate: 270, fontSize: points(size), bold: true, color: colour, align: 'center', valign: 'middle', margin: 0, fontFace: this.family }),
    );
  }

  picture(x, y, w, h, url, { round = false, alt = '' } = {}) {
    const img = loadImage(url);
    if (!img) return;
    const sizing = img.size ? { sizing: { type: 'cover', w: inches(w), h: inches(h) } } : {};
    this.drawTexts.push((slide) => slide.addImage({ ...this.at(x, y), w: inches(w), h: inches(h), data: img.data, ...sizing, ...(round ? { rounding: true } : {}), ...(alt ? { altText: alt } : {}) }));
  }

  // Writes what was drawn: the shapes, then the texts and pictures over them.
  drawInto(slide, pptx) {
    for (const draw of this.drawShapes) draw(slide, pptx);
    for (const draw of this.drawTexts) draw(slide, pptx);
  }
}
