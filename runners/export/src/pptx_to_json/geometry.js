// Shape outlines -> vector points in the parent's pixel space. Preset shapes that are plain
// polygons get their corner points; custom geometry is followed path by path (curves
// sampled); anything else is drawn by its bounding rectangle.

import { attr, child, children, kids, num, tagOf } from './xml.js';

const adjOf = (prstGeom, name, d) => {
  for (const gd of children(child(prstGeom, 'a:avLst'), 'a:gd')) {
    if (attr(gd, 'name') === name) {
      const m = /val\s+(-?\d+)/.exec(attr(gd, 'fmla') || '');
      if (m) return Number(m[1]);
    }
  }
  return d;
};

// Unit-square outlines of preset polygons (x, y in 0..1), with the preset's adjust value.
function presetPolygon(prst, g, w, h) {
  const ss = Math.min(w, h);
  switch (prst) {
    case 'triangle': {
      const a = adjOf(g, 'adj', 50000) / 100000;
      return [[a, 0], [1, 1], [0, 1]];
    }
    case 'rtTriangle': return [[0, 0], [1, 1], [0, 1]];
    case 'diamond': return [[0.5, 0], [1, 0.5], [0.5, 1], [0, 0.5]];
    case 'parallelogram': {
      const a = (adjOf(g, 'adj', 25000) / 100000) * ss / w;
      return [[a, 0], [1, 0], [1 - a, 1], [0, 1]];
    }
    case 'trapezoid': {
      const a = (adjOf(g, 'adj', 25000) / 100000) * ss / w;
      return [[a, 0], [1 - a, 0], [1, 1], [0, 1]];
    }
    case 'pentagon':
    case 'homePlate': {
      const a = (adjOf(g, 'adj', 50000) / 100000) * ss / w;
      return [[0, 0], [1 - a, 0], [1, 0.5], [1 - a, 1], [0, 1]];
    }
    case 'chevron': {
      const a = (adjOf(g, 'adj', 50000) / 100000) * ss / w;
      return [[0, 0], [1 - a, 0], [1, 0.5], [1 - a, 1], [0, 1], [a, 0.5]];
    }
    case 'hexagon': {
      const a = (adjOf(g, 'adj', 25000) / 100000) * ss / w;
      return [[a, 0], [1 - a, 0], [1, 0.5], [1 - a, 1], [a, 1], [0, 0.5]];
    }
    case 'octagon': {
      const a = (adjOf(g, 'adj', 29289) / 100000) * ss;
      const ax = a / w;
      const ay = a / h;
      return [[ax, 0], [1 - ax, 0], [1, ay], [1, 1 - ay], [1 - ax, 1], [ax, 1], [0, 1 - ay], [0, ay]];
    }
    case 'rightArrow': {
      const a1 = adjOf(g, 'adj1', 50000) / 100000;
      const a2 = (adjOf(g, 'adj2', 50000) / 100000) * ss / w;
      const t = (1 - a1) / 2;
      return [[0, t], [1 - a2, t], [1 - a2, 0], [1, 0.5], [1 - a2, 1], [1 - a2, 1 - t], [0, 1 - t]];
    }
    default: return null;
  }
}

const LINE_PRESETS = new Set(['line', 'straightConnector1', 'bentConnector2', 'bentConnector3', 'curvedConnector3', 'lineInv']);

// `box` is {x, y, w, h} in the parent's pixels. Result: vector fields (points, closed, shape,
// corner_radii) or null for nothing visible.
export function outlineOf(spPr, box, { flipH = false, flipV = false } = {}) {
  const { x, y, w, h } = box;
  const prstGeom = child(spPr, 'a:prstGeom');
  const prst = prstGeom ? attr(prstGeom, 'prst') : null;
  const rect = () => [{ x, y }, { x: x + w, y }, { x: x + w, y: y + h }, { x, y: y + h }];
  if (prst && (LINE_PRESETS.has(prst) || prst.includes('Connector'))) {
    let [x1, y1, x2, y2] = [x, y, x + w, y + h];
    if (prst === 'lineInv') [y1, y2] = [y2, y1];
    if (flipH) [x1, x2] = [x2, x1];
    if (flipV) [y1, y2] = [y2, y1];
    return { points: [{ x: x1, y: y1 }, { x: x2, y: y2 }], closed: false };
  }
  if (prst === 'ellipse' || prst === 'circle') return { shape: 'ellipse', points: rect(), closed: true };
  if (prst === 'roundRect') {
    const r = (adjOf(prstGeom, 'adj', 16667) / 100000) * Math.min(w, h);
    return { shape: 'polygon', points: rect(), closed: true, corner_radii: [r, r, r, r].map((v) => Math.round(v * 100) / 100) };
  }
  if (prst) {
    const poly = presetPolygon(prst, prstGeom, w || 1, h || 1);
    if (poly) {
      const pts = poly.map(([u, v]) => ({ x: x + (flipH ? 1 - u : u) * w, y: y + (flipV ? 1 - v : v) * h }));
      return { shape: 'polygon', points: pts, closed: true };
    }
    return { shape: 'polygon', points: rect(), closed: true };
  }
  const cust = child(spPr, 'a:custGeom');
  if (cust) {
    const paths = children(child(cust, 'a:pathLst'), 'a:path');
    const p0 = paths[0];
    if (!p0) return { shape: 'polygon', points: rect(), closed: true };
    const pw = num(attr(p0, 'w'), 0) || 1;
    const ph = num(attr(p0, 'h'), 0) || 1;
    const sx = pw ? w / pw : 1;
    const sy = ph ? h / ph : 1;
    const map = (pt) => {
      let u = num(attr(pt, 'x'), 0) * sx;
      let v = num(attr(pt, 'y'), 0) * sy;
      if (flipH) u = w - u;
      if (flipV) v = h - v;
      return { x: x + u, y: y + v };
    };
    const pts = [];
    let closed = false;
    let last = null;
    for (const seg of kids(p0)) {
      const t = tagOf(seg);
      const ps = children(seg, 'a:pt').map(map);
      if (t === 'a:moveTo' || t === 'a:lnTo') {
        if (ps[0]) pts.push(ps[0]);
        last = ps[0] || last;
      } else if (t === 'a:cubicBezTo' && ps.length === 3 && last) {
        for (let k = 1; k <= 8; k++) {
          const s = k / 8;
          const q = 1 - s;
          pts.push({
            x: q * q * q * last.x + 3 * q * q * s * ps[0].x + 3 * q * s * s * ps[1].x + s * s * s * ps[2].x,
            y: q * q * q * last.y + 3 * q * q * s * ps[0].y + 3 * q * s * s * ps[1].y + s * s * s * ps[2].y,
          });
        }
        last = ps[2];
      } else if (t === 'a:quadBezTo' && ps.length === 2 && last) {
        for (let k = 1; k <= 8; k++) {
          const s = k / 8;
          const q = 1 - s;
          pts.push({ x: q * q * last.x + 2 * q * s * ps[0].x + s * s * ps[1].x, y: q * q * last.y + 2 * q * s * ps[0].y + s * s * ps[1].y });
        }
        last = ps[1];
      } else if (t === 'a:close') closed = true;
    }
    if (pts.length < 2) return { shape: 'polygon', points: rect(), closed: true };
    return { shape: 'polygon', points: pts.map((p) => ({ x: Math.round(p.x * 100) / 100, y: Math.round(p.y * 100) / 100 })), closed };
  }
  return { shape: 'polygon', points: rect(), closed: true };
}

export const isRectLike = (spPr) => {
  const prst = attr(child(spPr, 'a:prstGeom'), 'prst');
  return !child(spPr, 'a:custGeom') && (!prst || prst === 'rect');
};
