// Vectors (lines, polylines, polygons, rectangles with rounded corners, ellipses, smooth
// curves) as SVG. A vector's points lie in its parent's space; the SVG is placed on the
// bounding box of its points, widened by the stroke so that nothing is cut off.

import { color, esc, isNum, num, px, withOpacity } from './markup.js';

export function vectorPoints(el) {
  return (Array.isArray(el.points) ? el.points : []).filter((p) => p && isNum(p.x) && isNum(p.y));
}

export function vectorBounds(el) {
  const pts = vectorPoints(el);
  if (pts.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

// Catmull-Rom through the points as cubic Béziers; tension 0 is the plain spline, 1 straight.
function smoothPath(pts, closed, tension) {
  const k = (1 - Math.min(1, Math.max(0, tension))) / 6;
  const n = pts.length;
  const at = (i) => (closed ? pts[(i + n) % n] : pts[Math.min(n - 1, Math.max(0, i))]);
  let d = `M${px(pts[0].x)},${px(pts[0].y)}`;
  const last = closed ? n : n - 1;
  for (let i = 0; i < last; i++) {
    const p0 = at(i - 1);
    const p1 = at(i);
    const p2 = at(i + 1);
    const p3 = at(i + 2);
    const c1 = { x: p1.x + (p2.x - p0.x) * k, y: p1.y + (p2.y - p0.y) * k };
    const c2 = { x: p2.x - (p3.x - p1.x) * k, y: p2.y - (p3.y - p1.y) * k };
    d += ` C${px(c1.x)},${px(c1.y)} ${px(c2.x)},${px(c2.y)} ${px(p2.x)},${px(p2.y)}`;
  }
  return closed ? `${d} Z` : d;
}

// Straight segments, with each corner rounded by its own radius where one is given.
function cornerPath(pts, closed, radii) {
  const n = pts.length;
  const radius = (i) => Math.max(0, num(radii?.[i]));
  if (!closed || !radii || radii.every((r) => !r)) {
    return pts.map((p, i) => `${i ? 'L' : 'M'}${px(p.x)},${px(p.y)}`).join(' ') + (closed ? ' Z' : '');
  }
  let d = '';
  for (let i = 0; i < n; i++) {
    const prev = pts[(i - 1 + n) % n];
    const cur = pts[i];
    const next = pts[(i + 1) % n];
    const l1 = Math.hypot(cur.x - prev.x, cur.y - prev.y) || 1;
    const l2 = Math.hypot(next.x - cur.x, next.y - cur.y) || 1;
    const r = Math.min(radius(i), l1 / 2, l2 / 2);
    const a = { x: cur.x + ((prev.x - cur.x) / l1) * r, y: cur.y + ((prev.y - cur.y) / l1) * r };
    const b = { x: cur.x + ((next.x - cur.x) / l2) * r, y: cur.y + ((next.y - cur.y) / l2) * r };
    d += `${i ? 'L' : 'M'}${px(a.x)},${px(a.y)} Q${px(cur.x)},${px(cur.y)} ${px(b.x)},${px(b.y)} `;
  }
  return `${d}Z`;
}

const MARKER_SHAPES = {
  arrow: '<path d="M0,0 L10,5 L0,10 z"/>',
  triangle: '<path d="M0,0 L10,5 L0,10 z"/>',
  stealth: '<path d="M0,0 L10,5 L0,10 L3,5 z"/>',
  open: '<path d="M0,0 L10,5 L0,10" fill="none" stroke-width="1.5"/>',
  circle: '<circle cx="5" cy="5" r="4"/>',
  oval: '<circle cx="5" cy="5" r="4"/>',
  square: '<rect x="1" y="1" width="8" height="8"/>',
  diamond: '<path d="M5,0 L10,5 L5,10 L0,5 z"/>',
};
const MARKER_SIZE = { sm: 2, med: 3, lg: 5 };

// Markers come from the vector itself ("arrow", ...) or from its stroke ({type, length, width}).
function markerDef(id, marker, strokeColor, start) {
  const type = typeof marker === 'string' ? marker : marker?.type;
  if (!type || type === 'none' || !MARKER_SHAPES[type]) return null;
  const size = MARKER_SIZE[marker?.length] ?? MARKER_SIZE[marker?.width] ?? 3;
  return `<marker id="${id}" viewBox="0 0 10 10" refX="${start ? 1 : 9}" refY="5" markerWidth="${size}" markerHeight="${size}" orient="${start ? 'auto-start-reverse' : 'auto'}" fill="${strokeColor}" stroke="${strokeColor}">${MARKER_SHAPES[type]}</marker>`;
}

let vectorSerial = 0;

// The SVG of a vector and the box it is placed on (in the parent's space).
export function vectorSvg(el) {
  const pts = vectorPoints(el);
  const b = vectorBounds(el);
  const stroke = el.stroke && typeof el.stroke === 'object' && isNum(el.stroke.width) ? el.stroke : null;
  const sw = stroke ? stroke.width : 0;
  const pad = sw * 2 + 6;
  const box = { x: b.x - pad, y: b.y - pad, width: b.width + pad * 2, height: b.height + pad * 2 };
  if (pts.length < 2) return { box, svg: '' };
  const closed = el.closed === true || el.shape === 'ellipse';
  let shape;
  const fill = el.fill && typeof el.fill === 'object' ? withOpacity(el.fill.color, el.fill.opacity) ?? 'none' : 'none';
  const strokeColor = stroke ? withOpacity(stroke.color, stroke.opacity) ?? '#000000' : 'none';
  const id = `v${++vectorSerial}`;
  const defs = [];
  const attrs = [`fill="${closed ? fill : 'none'}"`, `stroke="${strokeColor}"`, `stroke-width="${px(sw)}"`];
  if (stroke?.dash?.length) attrs.push(`stroke-dasharray="${stroke.dash.filter(isNum).map((d) => px(d * Math.max(1, sw))).join(' ')}"`);
  if (['butt', 'round', 'square'].includes(stroke?.line_cap)) attrs.push(`stroke-linecap="${stroke.line_cap}"`);
  if (['bevel', 'miter', 'round'].includes(stroke?.line_join)) attrs.push(`stroke-linejoin="${stroke.line_join}"`);
  if (!closed && stroke) {
    const startDef = markerDef(`${id}s`, el.start_marker ?? stroke.start_marker, strokeColor, true);
    const endDef = markerDef(`${id}e`, el.end_marker ?? stroke.end_marker, strokeColor, false);
    if (startDef) {
      defs.push(startDef);
      attrs.push(`marker-start="url(#${id}s)"`);
    }
    if (endDef) {
      defs.push(endDef);
      attrs.push(`marker-end="url(#${id}e)"`);
    }
  }
  if (el.shadow && typeof el.shadow === 'object') {
    const s = el.shadow;
    const c = color(s.color, '#000000');
    defs.push(
      `<filter id="${id}f" x="-50%" y="-50%" width="200%" height="200%"><feDropShadow dx="${px(num(s.offset_x))}" dy="${px(num(s.offset_y, 2))}" stdDeviation="${px(num(s.blur, 4) / 2)}" flood-color="${esc(c)}" flood-opacity="${px(num(s.opacity, 0.35))}"/></filter>`,
    );
    attrs.push(`filter="url(#${id}f)"`);
  }
  if (el.shape === 'ellipse') {
    shape = `<ellipse cx="${px(b.x + b.width / 2)}" cy="${px(b.y + b.height / 2)}" rx="${px(b.width / 2)}" ry="${px(b.height / 2)}" ${attrs.join(' ')}/>`;
  } else {
    const d = el.curve && typeof el.curve === 'object' ? smoothPath(pts, closed, num(el.curve.tension, 0)) : cornerPath(pts, closed, el.corner_radii);
    shape = `<path d="${d}" ${attrs.join(' ')}/>`;
  }
  const opacity = isNum(el.opacity) ? ` opacity="${px(el.opacity)}"` : '';
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${px(box.width)}" height="${px(box.height)}" viewBox="${px(box.x)} ${px(box.y)} ${px(box.width)} ${px(box.height)}" style="overflow:visible"${opacity}>${defs.length ? `<defs>${defs.join('')}</defs>` : ''}${shape}</svg>`;
  return { box, svg };
}
