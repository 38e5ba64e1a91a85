// Table styles of a package (ppt/tableStyles.xml): the fill and text of each cell of a table
// that names a style, from the style's parts that apply to the cell's place (whole table, row
// and column bands, first and last rows and columns), as PowerPoint layers them.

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

// A function (row, column, row count, column count) -> { fill?, color?, bold?, italic? } for the
// table's style, or null when the table names no style the package defines.
export function tableStyleLook(tbl, ctx) {
  const tblPr = child(tbl, 'a:tblPr');
  const id = textOf(child(tblPr, 'a:tableStyleId')).trim();
  const style = id && ctx.tableStyles ? ctx.tableStyles.get(id) : null;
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
    const out = {};
    for (const name of layers) Object.assign(out, look(name) ?? {});
    return out;
  };
}
