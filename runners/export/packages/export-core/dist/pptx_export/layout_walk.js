// Turns a slide tree into the list of elements to draw, in paint order, each with its box on
// the stage. Positions in the tree are relative (to a component, or to the parent element's
// box); PowerPoint has no such nesting for most of them, so groups, containers, flexes and
// grids are flattened here with their offsets added. Each item keeps the path of JSON keys
// that leads to its element from the layout root (joined by "." it names the element in
// elementImages).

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
  const cols = Math.max(1, Math.floor(num(el.columns, 1)));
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

function walkElement(el, path, origin, out, inherited) {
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
  out.push({ element: el, path, box, origin });
  if (!CONTAINER_KINDS.has(el.type)) return;
  const inner = { x: box.x, y: box.y };
  if (el.type === 'container') {
    if (!el.child) return;
    const pad = el.padding || {};
    const slot = {
      x: num(pad.left),
      y: num(pad.top),
      w: Math.max(0, box.w - num(pad.left) - num(pad.right)),
      h: Math.max(0, box.h - num(pad.top) - num(pad.bottom)),
    };
    walkElement(el.child, [...path, 'child'], inner, out, slot);
    return;
  }
  const children = Array.isArray(el.children) ? el.children : [];
  let slots = null;
  if (el.type === 'flex' || el.type === 'list-view') slots = layoutFlex(el, box, children);
  else if (el.type === 'grid' || el.type === 'grid-view') slots = layoutGrid(el, box, children);
  children.forEach((c, k) => walkElement(c, [...path, 'children', k], inner, out, slots ? slots[k] : null));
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
