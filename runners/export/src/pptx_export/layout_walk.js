// Turns a slide tree into the list of elements to draw, in paint order, each with its box on
// the stage. Positions in the tree are relative (to a component, or to the parent element's
// box); PowerPoint has no such nesting for most of them, so groups, containers, flexes and
// grids are flattened here with their offsets added. Each item keeps the path of JSON keys
// that leads to its element from the layout root (joined by "." it names the element in
// elementImages).

import { balancedColumns } from '../render/grid_columns.js';
import { isNum } from './units.js';

const CONTAINER_KINDS = new Set(['group', 'flex', 'grid', 'list-view', 'grid-view', 'container']);

function boxOf(el, origin) {
  const p = el.position && isNum(el.position.x) && isNum(el.position.y) ? el.position : null;
  const s = el.size && isNum(el.size.width) && isNum(el.size.height) ? el.size : null;
  return {
    x: origin.x + (p ? p.x : 0),
    y: origin.y + (p ? p.y : 0),
    w: s ? s.width : 0,
    h: s ? s.height : 0,
    placed: !!p,
    sized: !!s,
  };
}

const num = (v, d = 0) => (isNum(v) ? v : d);

// Flex children without positions of their own are laid out in a row or column with the gap,
// wrapped to the box when asked; justify and align follow the CSS meaning of the values.
function layoutFlex(el, box, children) {
  const row = el.direction !== 'column';
  const gapMain = num(row ? el.column_gap : el.row_gap, num(el.gap));
  const gapCross = num(row ? el.row_gap : el.column_gap, num(el.gap));
  const mainLen = row ? box.w : box.h;
  const crossLen = row ? box.h : box.w;
  const sizes = children.map((c) => ({ main: num(row ? c.size?.width : c.size?.height), cross: num(row ? c.size?.height : c.size?.width) }));
  const lines = [];
  let cur = [];
  let used = 0;
  sizes.forEach((s, i) => {
    const need = cur.length ? used + gapMain + s.main : s.main;
    if (el.wrap && cur.length && need > mainLen + 0.5) {
      lines.push(cur);
      cur = [];
      used = 0;
    }
    used = cur.length ? used + gapMain + s.main : s.main;
    cur.push(i);
  });
  if (cur.length) lines.push(cur);
  const out = new Array(children.length);
  let crossPos = 0;
  for (const line of lines) {
    const lineCross = Math.max(...line.map((i) => sizes[i].cross), 0);
    const total = line.reduce((a, i) => a + sizes[i].main, 0) + gapMain * (line.length - 1);
    let start = 0;
    if (el.justify_content === 'center') start = (mainLen - total) / 2;
    else if (el.justify_content === 'flex-end') start = mainLen - total;
    let pos = start;
    for (const i of line) {
      const across = lines.length === 1 ? crossLen : lineCross;
      let c = crossPos;
      let crossSize = sizes[i].cross;
      if (el.align_items === 'center') c += (across - crossSize) / 2;
      else if (el.align_items === 'flex-end') c += across - crossSize;
      else if (el.align_items === 'stretch') crossSize = across;
      out[i] = row
        ? { x: pos, y: c, w: sizes[i].main, h: crossSize }
        : { x: c, y: pos, w: crossSize, h: sizes[i].main };
      pos += sizes[i].main + gapMain;
    }
    crossPos += lineCross + gapCross;
  }
  return out;
}

// Grid children fill equal cells row by row; a child keeps its own size unless stretched.
function layoutGrid(el, box, children) {
  const fixedRows = isNum(el.rows) && el.rows >= 1;
  const cols = balancedColumns(num(el.columns, 1), children.length, fixedRows);
  const rows = Math.max(1, Math.floor(num(el.rows, Math.ceil(children.length / cols))));
  const cg = num(el.column_gap, num(el.gap));
  const rg = num(el.row_gap, num(el.gap));
  const cw = (box.w - cg * (cols - 1)) / cols;
  const rh = (box.h - rg * (rows - 1)) / rows;
  return children.map((c, i) => {
    const col = i % cols;
    const r = Math.floor(i / cols);
    const stretch = !el.align_items || el.align_items === 'stretch';
    const w = stretch || !isNum(c.size?.width) ? cw : c.size.width;
    const h = stretch || !isNum(c.size?.height) ? rh : c.size.height;
    return { x: col * (cw + cg), y: r * (rh + rg), w, h };
  });
}

// A rotated or flipped container turns its contents with it about its centre (the renderer's
// CSS transform does this by nesting). PowerPoint gets the flattened elements, so each one is
// moved to where the turn takes its centre and turned (and flipped) itself by as much.
// `frames` are the turning containers around an element, innermost first.
function frameOf(el, box) {
  const rot = isNum(el.rotation) ? el.rotation : 0;
  const fh = el.flip_h === true;
  const fv = el.flip_v === true;
  if (!rot && !fh && !fv) return null;
  return { cx: box.x + box.w / 2, cy: box.y + box.h / 2, rot, fh, fv };
}

function turned(frames, center, el) {
  let c = center;
  let rot = isNum(el.rotation) ? el.rotation : 0;
  let fh = el.flip_h === true;
  let fv = el.flip_v === true;
  for (const f of frames) {
    let dx = c.x - f.cx;
    let dy = c.y - f.cy;
    if (f.fh) dx = -dx;
    if (f.fv) dy = -dy;
    const t = (f.rot * Math.PI) / 180;
    c = { x: f.cx + dx * Math.cos(t) - dy * Math.sin(t), y: f.cy + dx * Math.sin(t) + dy * Math.cos(t) };
    if (f.fh !== f.fv) rot = -rot;
    rot += f.rot;
    fh = fh !== f.fh;
    fv = fv !== f.fv;
  }
  rot = ((rot % 360) + 360) % 360;
  const geometry = { rotation: Math.round(rot * 1000) / 1000, flip_h: fh, flip_v: fv };
  return { dx: c.x - center.x, dy: c.y - center.y, geometry };
}

function pointsBounds(points, origin) {
  const xs = points.filter((p) => p && isNum(p.x)).map((p) => p.x + origin.x);
  const ys = points.filter((p) => p && isNum(p.y)).map((p) => p.y + origin.y);
  if (!xs.length || !ys.length) return null;
  return { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
}

// The element and box as drawn once the frames around it have turned it.
function placeInFrames(el, box, origin, frames) {
  if (!frames.length) return { element: el, box };
  if (el.type === 'vector') {
    const b = Array.isArray(el.points) ? pointsBounds(el.points, origin) : null;
    if (!b) return { element: el, box };
    const { dx, dy, geometry } = turned(frames, { x: b.x + b.w / 2, y: b.y + b.h / 2 }, el);
    const points = el.points.map((p) => (p && isNum(p.x) && isNum(p.y) ? { ...p, x: p.x + dx, y: p.y + dy } : p));
    return { element: { ...el, points, ...geometry }, box };
  }
  const { dx, dy, geometry } = turned(frames, { x: box.x + box.w / 2, y: box.y + box.h / 2 }, el);
  return { element: { ...el, ...geometry }, box: { ...box, x: box.x + dx, y: box.y + dy } };
}

function walkElement(el, path, origin, out, inherited, frames = []) {
  if (!el || typeof el !== 'object') return;
  const box = el.type === 'vector' ? null : boxOf(el, origin);
  if (inherited) {
    if (!box.placed) {
      box.x = origin.x + inherited.x;
      box.y = origin.y + inherited.y;
    }
    if (!box.sized) {
      box.w = inherited.w;
      box.h = inherited.h;
    }
  }
  const placed = placeInFrames(el, box, origin, frames);
  out.push({ element: placed.element, path, box: placed.box, origin });
  if (!CONTAINER_KINDS.has(el.type)) return;
  const inner = { x: box.x, y: box.y };
  const frame = frameOf(el, box);
  const inside = frame ? [frame, ...frames] : frames;
  if (el.type === 'container') {
    if (!el.child) return;
    const pad = el.padding || {};
    const slot = {
      x: num(pad.left),
      y: num(pad.top),
      w: Math.max(0, box.w - num(pad.left) - num(pad.right)),
      h: Math.max(0, box.h - num(pad.top) - num(pad.bottom)),
    };
    walkElement(el.child, [...path, 'child'], inner, out, slot, inside);
    return;
  }
  const children = Array.isArray(el.children) ? el.children : [];
  let slots = null;
  if (el.type === 'flex' || el.type === 'list-view') slots = layoutFlex(el, box, children);
  else if (el.type === 'grid' || el.type === 'grid-view') slots = layoutGrid(el, box, children);
  children.forEach((c, k) => walkElement(c, [...path, 'children', k], inner, out, slots ? slots[k] : null, inside));
}

// Every element of a slide tree (a SlideLayout with components, or a raw layout with root
// elements, or both) with its absolute box, containers before their contents.
export function walkLayout(layout) {
  const out = [];
  if (!layout || typeof layout !== 'object') return out;
  (Array.isArray(layout.elements) ? layout.elements : []).forEach((el, i) =>
    walkElement(el, ['elements', i], { x: 0, y: 0 }, out, null),
  );
  (Array.isArray(layout.components) ? layout.components : []).forEach((comp, ci) => {
    const origin = { x: num(comp?.position?.x), y: num(comp?.position?.y) };
    (Array.isArray(comp?.elements) ? comp.elements : []).forEach((el, ei) =>
      walkElement(el, ['components', ci, 'elements', ei], origin, out, null),
    );
  });
  return out;
}

export const pathKey = (path) => path.join('.');
