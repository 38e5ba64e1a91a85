// Where a text body's first line sits. Both the browser and the presentation viewer set every
// line of a paragraph on the same exact pitch (the CSS line height, written as an exact line
// spacing), but they put the spare room of a line in different places:
// - the browser splits it: half above the content (the font's ascent plus descent, each
//   rounded to whole pixels), the top half rounded down to a whole pixel;
// - LibreOffice puts it all above: the baseline lies a fixed share of the font size above the
//   line's foot, whatever the face (measured: 0.2045 em at every size and face tried).
// The difference is the same for every line of the body, so the whole body is moved by it
// through the box's insets, which leaves the box where the slide has it.

import { isNum, points, PX_PER_INCH } from './units.js';

export const VIEWER_BASELINE_FROM_FOOT_EM = 0.2045;

// The first baseline below the top of a line of `linePx` with text of `sizePx`, in pixels.
export function browserFirstBaseline(sizePx, linePx, metrics) {
  const ascent = Math.round(metrics.ascent * sizePx);
  const descent = Math.round(metrics.descent * sizePx);
  return Math.floor((linePx - ascent - descent) / 2) + ascent;
}

export function viewerFirstBaseline(sizePx, linePx) {
  return linePx - VIEWER_BASELINE_FROM_FOOT_EM * sizePx;
}

// The line pitch in pixels of a font record as the renderer reads it: above 2 pixels, up to
// 2 a multiple of the size; absent, the page's 1.2.
export function linePitchPx(font, sizePx) {
  const lh = isNum(font?.line_height) && font.line_height > 0 ? font.line_height : 1.2;
  return lh > 2 ? lh : lh * sizePx;
}

// How the body's first line must move (px) for the viewer to draw it where the browser does:
// `shift`, how far the viewer would draw it below the browser's; `overhang`, how far the
// browser's first line reaches above the top of its box (a line height below the face's own
// height), which the PPTX box is grown upward by so that it holds what it draws.
export function firstLinePlacement(font, metricsOf) {
  const size = isNum(font?.size) && font.size > 0 ? font.size : 16;
  const pitch = linePitchPx(font, size);
  const metrics = metricsOf(font);
  const baseline = browserFirstBaseline(size, pitch, metrics);
  return {
    shift: viewerFirstBaseline(size, pitch) - baseline,
    overhang: Math.max(0, Math.round(metrics.ascent * size) - baseline),
  };
}

// The box (inches, pptxgenjs options x, y, h) and pptxgenjs margins ([left, right, bottom,
// top] in points) that draw the body moved up by `shift` px within a box grown upward by
// `overhang` px: the top inset shrinks and the bottom one grows by the shift, so top, middle
// and bottom anchoring all move the text by as much.
// A body moved down (a face taller than its line, which the browser sets lower on the line
// than the viewer) is not pushed past the box's foot by a negative bottom inset: the box grows
// downward by as much instead, which draws the same in the deck's face and keeps the box
// around what a viewer without that face draws. Its fallback face's letters sit lower on the
// line than the deck face's, and a bottom-anchored closing heading in Playfair at 1.1, grown
// to 144 px, hung 3 px out of a box that stopped at the design's foot.
export function placedBox(o, { shift, overhang }) {
  const pt = (px) => Math.round(points(px) * 100) / 100;
  if (!pt(shift) && !pt(overhang)) return o;
  const grow = overhang / PX_PER_INCH;
  const drop = Math.max(0, -shift);
  return { ...o, y: o.y - grow, h: o.h + grow + drop / PX_PER_INCH, margin: [0, 0, pt(shift + drop), pt(overhang - shift)] };
}

// A body of one line that leaves less than EDGE_TOUCH_PX before its box's right edge in the
// page (`slack`, measured there; none for a body of several lines) may not hold that line in a
// viewer whose advances add up a little wider: the box is widened by a tenth of its type's size
// (2 px at least), away from the side its line is aligned to, so the line stays one and the
// words stay in place. A line that ends short of the edge is left as it is, and so is a body of
// several lines: a wider box could let a word the page sent to the next line stay on its line.
// Turned boxes keep theirs.
export const EDGE_TOUCH_PX = 1.5;
export const edgeAllowancePx = (sizePx) => Math.max(2, 0.1 * (isNum(sizePx) && sizePx > 0 ? sizePx : 16));

export function widenedAtEdge(o, slack, sizePx) {
  if (!isNum(slack) || slack >= EDGE_TOUCH_PX || o.rotate || o.flipH || o.flipV) return o;
  const d = edgeAllowancePx(sizePx) / PX_PER_INCH;
  if (o.align === 'right') return { ...o, x: o.x - d, w: o.w + d };
  if (o.align === 'center') return { ...o, x: o.x - d / 2, w: o.w + d };
  return { ...o, w: o.w + d };
}
