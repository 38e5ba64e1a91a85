// Font sizes that every reader draws at the size stated. The browser sets text at any
// fractional size, PowerPoint at the size in hundredths of a point, but LibreOffice lays text
// out on a 600 dpi reference device with the font height in whole device pixels (after a
// round trip through hundredths of a millimetre): 22 px (16.5 pt, 137.5 device pixels) is set
// at 137, 0.5 % narrower, so the words at the end of a 1,000 px line land 4 to 5 px early, and
// 14.04 px at 88, wide enough to break a full line one word earlier than the PDF. A size on the
// 1/600 inch grid (0.16 px, 0.12 pt) is whole on that device and exact in hundredths of a
// point, so the PDF and every reader of the PPTX set the same size. The slide tree's sizes are
// moved to the nearest point of the grid before anything is drawn (prepareSlideTree), at most
// 0.08 px.

import { walkLayout } from '../pptx_export/layout_walk.js';
import { isNum } from './markup.js';

const GRID_PER_PX = 600 / 96;

export function drawableFontSize(size) {
  if (!isNum(size) || size <= 0) return size;
  const steps = Math.round(size * GRID_PER_PX);
  // Two decimals hold every point of the grid; the rounding keeps 22.08 from reading 22.0799….
  return steps > 0 ? Math.round((steps / GRID_PER_PX) * 100) / 100 : size;
}

function snapFont(font) {
  if (font && typeof font === 'object' && isNum(font.size)) font.size = drawableFontSize(font.size);
}

function snapRuns(runs) {
  if (Array.isArray(runs)) for (const r of runs) if (r && typeof r === 'object') snapFont(r.font);
}

function snapCell(cell) {
  if (!cell || typeof cell !== 'object') return;
  snapFont(cell.font);
  snapRuns(cell.runs);
}

// In place: the fonts of the tree's texts, lists and tables (the element's, its runs' and its
// cells'). Charts lay out their own labels from their own sizes and are left as they are.
export function snapTreeFontSizes(layout) {
  for (const { element: el } of walkLayout(layout)) {
    if (el.type === 'text' || el.type === 'math') {
      snapFont(el.font);
      snapRuns(el.runs);
    } else if (el.type === 'text-list') {
      snapFont(el.font);
      for (const item of Array.isArray(el.items) ? el.items : []) snapRuns(Array.isArray(item) ? item : item?.runs);
    } else if (el.type === 'table') {
      snapFont(el.font);
      for (const c of Array.isArray(el.columns) ? el.columns : []) snapCell(c);
      for (const row of Array.isArray(el.rows) ? el.rows : []) if (Array.isArray(row)) row.forEach(snapCell);
    }
  }
  return layout;
}
