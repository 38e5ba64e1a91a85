// Table styles of a package (ppt/tableStyles.xml), or built into PowerPoint when the package
// only names them: the fill and text of each cell of a table that names a style, from the
// style's parts that apply to the cell's place (whole table, row and column bands, first and
// last rows and columns), as PowerPoint layers them.

import { builtinTableStyle } from './builtin_table_styles.js';
import { colorChild, readFill, resolveColor } from './theme.js';
import { attr, child, children, textOf } from './xml.js';

// Styles by id, from the root of the table styles part.
export function readTableStyles(root) {
  const out = new Map();
  const list = child(root, 'a:tblStyleLst') ?? root;
  for (const s of children(list, 'a:tblStyle')) {
    const id = attr(s, 'styleId');
    if (id) out.set(id, s);
  }
  return out;
}

// A line the style takes from the theme (a:lnRef): the theme's line of that index, in the
// colour the reference gives.
function themeLine(ref, ctx) {
  const color = colorChild(ref);
  if (!color) return null;
  const widths = ctx.theme?.lineWidths ?? [];
  const idx = Number(attr(ref, 'idx'));
  if (!Number.isInteger(idx) || idx < 1) return { 'a:ln': [{ 'a:noFill': [] }] };
  const w = widths[idx - 1] ?? [6350, 12700, 19050][Math.min(idx, 3) - 1];
  return { 'a:ln': [{ 'a:solidFill': [color] }], ':@': { w: String(w) } };
}

function partLook(part, ctx) {
  if (!part) return null;
  const look = {};
  const tcStyle = child(part, 'a:tcStyle');
  const fill = readFill(child(tcStyle, 'a:fill'), ctx);
  if (fill) look.fill = fill;
  else {
    const ref = child(tcStyle, 'a:fillRef');
    const c = ref ? resolveColor(colorChild(ref), ctx) : null;
    if (c) look.fill = c;
  }
  // Border lines of the part's region: its outer edges and the lines between its cells.
  const bdr = child(tcStyle, 'a:tcBdr');
  if (bdr) {
    const edges = {};
    for (const side of ['left', 'right', 'top', 'bottom', 'insideH', 'insideV']) {
      const edge = child(bdr, `a:${side}`);
      const ln = child(edge, 'a:ln') ?? (child(edge, 'a:lnRef') ? themeLine(child(edge, 'a:lnRef'), ctx) : null);
      if (ln) edges[side] = ln;
    }
    if (Object.keys(edges).length) look.edges = edges;
  }
  const tx = child(part, 'a:tcTxStyle');
  if (tx) {
    const c = resolveColor(colorChild(tx), ctx) ?? resolveColor(colorChild(child(tx, 'a:fontRef')), ctx);
    if (c) look.color = c.color;
    if (attr(tx, 'b') === 'on') look.bold = true;
    if (attr(tx, 'b') === 'off') look.bold = false;
    if (attr(tx, 'i') === 'on') look.italic = true;
  }
  return look;
}

// A function (row, column, row count, column count) -> { fill?, color?, bold?, italic?, edges? }
// (edges: the a:ln of each side the style draws) for the table's style, or null when the table
// names no style that the package defines or PowerPoint ships.
export function tableStyleLook(tbl, ctx) {
  const tblPr = child(tbl, 'a:tblPr');
  const id = textOf(child(tblPr, 'a:tableStyleId')).trim();
  const style = id ? ctx.tableStyles?.get(id) ?? builtinTableStyle(id) : null;
  if (!style) return null;
  const on = (name) => attr(tblPr, name) === '1' || attr(tblPr, name) === 'true';
  const flags = { firstRow: on('firstRow'), lastRow: on('lastRow'), firstCol: on('firstCol'), lastCol: on('lastCol'), bandRow: on('bandRow'), bandCol: on('bandCol') };
  const looks = new Map();
  const look = (name) => {
    if (!looks.has(name)) looks.set(name, partLook(child(style, `a:${name}`), ctx));
    return looks.get(name);
  };
  return (r, c, rows, cols) => {
    const layers = ['wholeTbl'];
    if (flags.bandRow) {
      const k = r - (flags.firstRow ? 1 : 0);
      const body = k >= 0 && !(flags.lastRow && r === rows - 1);
      if (body) layers.push(k % 2 === 0 ? 'band1H' : 'band2H');
    }
    if (flags.bandCol) {
      const k = c - (flags.firstCol ? 1 : 0);
      const body = k >= 0 && !(flags.lastCol && c === cols - 1);
      if (body) layers.push(k % 2 === 0 ? 'band1V' : 'band2V');
    }
    if (flags.lastCol && c === cols - 1) layers.push('lastCol');
    if (flags.firstCol && c === 0) layers.push('firstCol');
    if (flags.lastRow && r === rows - 1) layers.push('lastRow');
    if (flags.firstRow && r === 0) layers.push('firstRow');
    // The rows and columns each part covers, for telling its outer edges from inner ones.
    const region = {
      wholeTbl: [0, rows - 1, 0, cols - 1],
      band1H: [r, r, 0, cols - 1], band2H: [r, r, 0, cols - 1],
      band1V: [0, rows - 1, c, c], band2V: [0, rows - 1, c, c],
      firstRow: [0, 0, 0, cols - 1], lastRow: [rows - 1, rows - 1, 0, cols - 1],
      firstCol: [0, rows - 1, 0, 0], lastCol: [0, rows - 1, cols - 1, cols - 1],
    };
    const out = {};
    const edges = {};
    for (const name of layers) {
      const { edges: e, ...rest } = look(name) ?? {};
      Object.assign(out, rest);
      if (!e) continue;
      const [r0, r1, c0, c1] = region[name];
      const pick = { top: r === r0 ? e.top : e.insideH, bottom: r === r1 ? e.bottom : e.insideH, left: c === c0 ? e.left : e.insideV, right: c === c1 ? e.right : e.insideV };
      for (const [side, ln] of Object.entries(pick)) if (ln) edges[side] = ln;
    }
    if (Object.keys(edges).length) out.edges = edges;
    return out;
  };
}
