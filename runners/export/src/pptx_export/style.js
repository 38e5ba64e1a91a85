// Fill, border and shadow records of the slide tree -> pptxgenjs options.

import { colorAlpha, hexColor, isNum, points, transparency } from './units.js';

export function fillOptions(fill, opacity) {
  if (!fill || typeof fill !== 'object') return null;
  const color = hexColor(fill.color);
  if (!color) return null;
  const t = transparency(fill.opacity, colorAlpha(fill.color), opacity);
  return t ? { color, transparency: t } : { color };
}

const DASHES = [
  [[1, 1], 'sysDot'],
  [[3, 1], 'sysDash'],
  [[4, 3], 'dash'],
  [[8, 3], 'lgDash'],
];

// A dash pattern, given in multiples of the line width or in pixels, becomes the preset whose
// dash-to-gap ratio is closest: presentation files only carry presets through pptxgenjs.
function dashType(dash, width) {
  if (!Array.isArray(dash) || dash.length < 2 || !dash.every(isNum)) return null;
  const w = width > 0 ? width : 1;
  const ratio = dash[0] / w / Math.max(0.1, dash[1] / w);
  let best = DASHES[0][1];
  let bestDiff = Infinity;
  for (const [[d, g], name] of DASHES) {
    const diff = Math.abs(Math.log(ratio / (d / g)));
    if (diff < bestDiff) [best, bestDiff] = [name, diff];
  }
  return dash[0] / w <= 1.5 ? 'sysDot' : best;
}

const STROKE_MARKERS = { arrow: 'arrow', diamond: 'diamond', open: 'arrow', oval: 'oval', stealth: 'stealth', triangle: 'triangle' };
const VECTOR_MARKERS = { arrow: 'arrow', stealth: 'stealth', triangle: 'triangle', circle: 'oval', square: 'diamond', diamond: 'diamond' };

export function lineOptions(stroke, opacity, markers = {}) {
  if (!stroke || typeof stroke !== 'object') return null;
  const color = hexColor(stroke.color);
  if (!color || !isNum(stroke.width) || stroke.width <= 0) return null;
  const o = { color, width: points(stroke.width) };
  const t = transparency(stroke.opacity, colorAlpha(stroke.color), opacity);
  if (t) o.transparency = t;
  const dt = dashType(stroke.dash, stroke.width);
  if (dt) o.dashType = dt;
  const begin = VECTOR_MARKERS[markers.start] || STROKE_MARKERS[stroke.start_marker?.type];
  const end = VECTOR_MARKERS[markers.end] || STROKE_MARKERS[stroke.end_marker?.type];
  if (begin) o.beginArrowType = begin;
  if (end) o.endArrowType = end;
  return o;
}

// offset_x / offset_y become a distance and a direction (degrees clockwise from the x axis,
// as the file format counts them).
export function shadowOptions(shadow) {
  if (!shadow || typeof shadow !== 'object') return null;
  const color = hexColor(shadow.color);
  if (!color) return null;
  const dx = isNum(shadow.offset_x) ? shadow.offset_x : 0;
  const dy = isNum(shadow.offset_y) ? shadow.offset_y : 0;
  let angle = (Math.atan2(dy, dx) * 180) / Math.PI;
  if (angle < 0) angle += 360;
  const opacity = isNum(shadow.opacity) ? shadow.opacity : colorAlpha(shadow.color) ?? 0.35;
  return {
    type: 'outer',
    color,
    blur: Math.max(0, points(isNum(shadow.blur) ? shadow.blur : 0)),
    offset: Math.max(0, points(Math.hypot(dx, dy))),
    angle: Math.round(angle),
    opacity: Math.max(0, Math.min(1, opacity)),
  };
}

export function geometryOptions(el) {
  const o = {};
  if (isNum(el.rotation) && el.rotation) o.rotate = el.rotation;
  if (el.flip_h === true) o.flipH = true;
  if (el.flip_v === true) o.flipV = true;
  return o;
}
