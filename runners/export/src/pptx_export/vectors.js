// Vectors (rectangles, ellipses, lines, polygons and smooth paths through points in the
// parent's coordinates) -> native PowerPoint shapes. Axis-aligned rectangles and ellipses
// become preset shapes so they stay easy to edit; other outlines become custom geometry.

import { fillOptions, lineOptions, shadowOptions } from './style.js';
import { inches, isNum } from './units.js';

function bounds(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

function isAxisRect(pts) {
  if (pts.length !== 4) return false;
  const b = bounds(pts);
  const eps = 0.01;
  const onCorner = (p) =>
    (Math.abs(p.x - b.x) < eps || Math.abs(p.x - b.x - b.w) < eps) && (Math.abs(p.y - b.y) < eps || Math.abs(p.y - b.y - b.h) < eps);
  if (!pts.every(onCorner)) return false;
  const keys = new Set(pts.map((p) => `${Math.abs(p.x - b.x) < eps}|${Math.abs(p.y - b.y) < eps}`));
  return keys.size === 4;
}

// Catmull-Rom through the points, written as cubic Bezier segments.
function smoothPath(pts, closed, tension) {
  const t = isNum(tension) ? Math.max(0, Math.min(1, tension)) : 0.5;
  const k = (1 - t) / 3 + 1 / 6;
  const n = pts.length;
  const at = (i) => (closed ? pts[(i + n) % n] : pts[Math.max(0, Math.min(n - 1, i))]);
  const out = [{ ...pts[0] }];
  const segs = closed ? n : n - 1;
  for (let i = 0; i < segs; i++) {
    const p0 = at(i - 1);
    const p1 = at(i);
    const p2 = at(i + 1);
    const p3 = at(i + 2);
    out.push({
      x: p2.x,
      y: p2.y,
      curve: {
        type: 'cubic',
        x1: p1.x + (p2.x - p0.x) * k,
        y1: p1.y + (p2.y - p0.y) * k,
        x2: p2.x - (p3.x - p1.x) * k,
        y2: p2.y - (p3.y - p1.y) * k,
      },
    });
  }
  return out;
}

// The shape call for one vector: [shapeName, options]. `origin` is the parent's box corner.
export function vectorShape(el, origin, pptx) {
  const pts = (Array.isArray(el.points) ? el.points : []).filter((p) => p && isNum(p.x) && isNum(p.y)).map((p) => ({ x: p.x + origin.x, y: p.y + origin.y }));
  if (pts.length < 2) return null;
  const b = bounds(pts);
  const closed = el.closed === true;
  const fill = closed ? fillOptions(el.fill, el.opacity) : null;
  const line = lineOptions(el.stroke, el.opacity, { start: el.start_marker, end: el.end_marker });
  const o = {
    x: inches(b.x),
    y: inches(b.y),
    w: inches(Math.max(b.w, 0)),
    h: inches(Math.max(b.h, 0)),
    fill: fill || { type: 'none' },
    line: line || { type: 'none' },
  };
  if (typeof el.name === 'string' && el.name) o.objectName = el.name;
  const shadow = shadowOptions(el.shadow);
  if (shadow) o.shadow = shadow;
  if (isNum(el.rotation) && el.rotation) o.rotate = el.rotation;
  if (el.flip_h === true) o.flipH = true;
  if (el.flip_v === true) o.flipV = true;

  if (el.shape === 'ellipse') return [pptx.ShapeType.ellipse, o];
  if (!el.curve && closed && isAxisRect(pts)) {
    const radii = Array.isArray(el.corner_radii) ? el.corner_radii.filter(isNum) : [];
    const r = radii.length ? Math.max(...radii) : 0;
    if (r > 0) return [pptx.ShapeType.roundRect, { ...o, rectRadius: inches(Math.min(r, b.w / 2, b.h / 2)) }];
    return [pptx.ShapeType.rect, o];
  }
  if (!el.curve && !closed && pts.length === 2) {
    // A straight line: its box runs from one end to the other; flips give its direction.
    const [a, c] = pts;
    const lo = { ...o, fill: { type: 'none' } };
    if (c.x < a.x) lo.flipH = !lo.flipH;
    if (c.y < a.y) lo.flipV = !lo.flipV;
    return [pptx.ShapeType.line, lo];
  }
  const rel = pts.map((p) => ({ x: p.x - b.x, y: p.y - b.y }));
  const path = el.curve ? smoothPath(rel, closed, el.curve.tension) : rel;
  const points = path.map((p) => {
    const q = { x: inches(p.x), y: inches(p.y) };
    if (p.curve) q.curve = { type: 'cubic', x1: inches(p.curve.x1), y1: inches(p.curve.y1), x2: inches(p.curve.x2), y2: inches(p.curve.y2) };
    return q;
  });
  if (closed) points.push({ close: true });
  return [pptx.ShapeType.custGeom, { ...o, w: Math.max(o.w, 0.001), h: Math.max(o.h, 0.001), points }];
}
