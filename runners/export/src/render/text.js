// Text of the slide tree as HTML: fonts, runs (plain and LaTeX), text boxes, lists and tables.

import { latexMarkup } from './latex.js';
import { color, esc, fontFamily, isNum, num, px, style, withOpacity } from './markup.js';

export const DEFAULT_FONT = { size: 16, family: null, color: '#111827', line_height: 1.2 };
export const FALLBACK_FAMILIES = "'DejaVu Sans', sans-serif";

// A line height above 2 is in pixels; up to 2 it is a multiple of the font size.
export function lineHeightCss(value) {
  if (!isNum(value) || value <= 0) return null;
  return value > 2 ? `${px(value)}px` : String(value);
}

// The CSS of a Font record; only the fields it sets, so that inner runs inherit the rest.
export function fontCss(font) {
  if (!font || typeof font !== 'object') return [];
  const family = typeof font.family === 'string' ? fontFamily(font.family) : null;
  const fontColor = font.color !== undefined ? withOpacity(font.color, font.opacity) : null;
  return [
    ['font-size', isNum(font.size) && font.size > 0 ? `${px(font.size)}px` : null],
    ['font-family', family ? `${family}, ${FALLBACK_FAMILIES}` : null],
    ['color', fontColor],
    ['font-weight', font.bold === true ? '700' : font.bold === false ? '400' : null],
    ['font-style', font.italic === true ? 'italic' : font.italic === false ? 'normal' : null],
    ['text-decoration', font.underline === true ? 'underline' : font.underline === false ? 'none' : null],
    ['line-height', lineHeightCss(font.line_height)],
    ['letter-spacing', isNum(font.letter_spacing) ? `${px(font.letter_spacing)}px` : null],
    ['opacity', isNum(font.opacity) && fontColor === null ? String(font.opacity) : null],
  ];
}

export function runsHtml(runs) {
  if (!Array.isArray(runs)) return '';
  return runs
    .map((run) => {
      if (!run || typeof run !== 'object') return typeof run === 'string' ? esc(run) : '';
      const css = style(fontCss(run.font));
      if (run.type === 'latex') {
        return `<span class="run latex"${css ? ` style="${css}"` : ''}>${latexMarkup(run.latex ?? '', run.display_mode === true)}</span>`;
      }
      const text = esc(run.text ?? '');
      return css ? `<span class="run" style="${css}">${text}</span>` : `<span class="run">${text}</span>`;
    })
    .join('');
}

export function runsText(runs) {
  if (!Array.isArray(runs)) return '';
  return runs.map((r) => (r && typeof r === 'object' ? (r.type === 'latex' ? r.latex ?? '' : r.text ?? '') : String(r ?? ''))).join('');
}

const H_ALIGN = { left: 'left', center: 'center', right: 'right', justify: 'justify' };
const V_ALIGN = { top: 'flex-start', middle: 'center', bottom: 'flex-end' };

export function strokeCss(stroke) {
  if (!stroke || typeof stroke !== 'object' || !isNum(stroke.width) || stroke.width <= 0) return null;
  const c = withOpacity(stroke.color, stroke.opacity) ?? '#000000';
  const dashed = Array.isArray(stroke.dash) && stroke.dash.length > 0;
  return `${px(stroke.width)}px ${dashed ? 'dashed' : 'solid'} ${c}`;
}

export function shadowCss(shadow) {
  if (!shadow || typeof shadow !== 'object') return null;
  const c = withOpacity(shadow.color, isNum(shadow.opacity) ? shadow.opacity : 0.35) ?? 'rgba(0,0,0,0.35)';
  return `${px(num(shadow.offset_x))}px ${px(num(shadow.offset_y, 2))}px ${px(num(shadow.blur, 4))}px ${c}`;
}

export function fillCss(fill) {
  if (!fill || typeof fill !== 'object') return null;
  return withOpacity(fill.color, fill.opacity);
}

// A text element: its box (fill, border, shadow) holds one body that carries the default font
// and the alignment; the body is what the page measures for overflow.
export function textHtml(el) {
  const font = el.font || {};
  const ellipsis = font.ellipsis === true;
  const box = style([
    ['display', 'flex'],
    ['flex-direction', 'column'],
    ['justify-content', V_ALIGN[el.alignment?.vertical] ?? 'flex-start'],
    ['background', fillCss(el.fill)],
    ['border', strokeCss(el.stroke)],
    ['box-shadow', shadowCss(el.shadow)],
    ['overflow', 'hidden'],
  ]);
  const body = style([['text-align', H_ALIGN[el.alignment?.horizontal] ?? 'left'], ...fontCss(font)]);
  return `<div class="text-box" style="${box}"><div class="text-body${ellipsis ? ' ellipsis' : ''}" data-fit="text" style="${body}">${runsHtml(el.runs)}</div></div>`;
}

export function mathHtml(el) {
  const body = style([['text-align', 'center'], ...fontCss(el.font)]);
  return `<div class="text-box" style="display:flex;flex-direction:column;justify-content:center"><div class="text-body" data-fit="text" style="${body}">${latexMarkup(el.latex ?? '', el.display_mode !== false)}</div></div>`;
}

export function textListHtml(el) {
  const marker = el.marker ?? 'bullet';
  const gap = num(el.gap, 8);
  const markerGap = num(el.marker_gap, 10);
  const items = Array.isArray(el.items) ? el.items : [];
  const rows = items
    .map((runs, i) => {
      const mark = marker === 'number' ? `${i + 1}.` : marker === 'bullet' ? '•' : '';
      const markHtml = mark ? `<span class="marker" style="margin-right:${px(markerGap)}px">${mark}</span>` : '';
      return `<div class="list-item" style="display:flex;align-items:baseline;margin-bottom:${i < items.length - 1 ? px(gap) : 0}px">${markHtml}<span class="item-text">${runsHtml(runs)}</span></div>`;
    })
    .join('');
  return `<div class="text-body list" data-fit="text" style="${style(fontCss(el.font))}">${rows}</div>`;
}

function cellBorders(cell) {
  const borders = cell.borders && typeof cell.borders === 'object' ? cell.borders : null;
  const all = strokeCss(cell.stroke);
  const side = (name) => (borders ? strokeCss(borders[name]) : null) ?? all;
  return [
    ['border-top', side('top')],
    ['border-right', side('right')],
    ['border-bottom', side('bottom')],
    ['border-left', side('left')],
  ];
}

function cellHtml(tag, cell, header) {
  if (!cell || typeof cell !== 'object') cell = { runs: [] };
  const css = style([
    ['background', fillCss(cell.color) ?? (header ? '#E5E7EB' : null)],
    ['text-align', H_ALIGN[cell.alignment] ?? 'left'],
    ['font-weight', header ? '700' : null],
    ...fontCss(cell.font),
    ...cellBorders(cell),
  ]);
  return `<${tag}${spanAttributes(cell)} style="${css}">${runsHtml(cell.runs)}</${tag}>`;
}

// A merged cell spans `col_span` columns and `row_span` rows (read from PPTX tables); the cells
// it covers are not in the lists.
export function cellSpan(cell, key) {
  const n = Number(cell?.[key]);
  return Number.isInteger(n) && n > 1 ? Math.min(n, 1000) : 1;
}

function spanAttributes(cell) {
  const cols = cellSpan(cell, 'col_span');
  const rows = cellSpan(cell, 'row_span');
  return `${cols > 1 ? ` colspan="${cols}"` : ''}${rows > 1 ? ` rowspan="${rows}"` : ''}`;
}

export function tableHtml(el) {
  const columns = Array.isArray(el.columns) ? el.columns : [];
  const rows = Array.isArray(el.rows) ? el.rows : [];
  const head = columns.length ? `<thead><tr>${columns.map((c) => cellHtml('th', c, true)).join('')}</tr></thead>` : '';
  const body = rows.map((r) => `<tr>${(Array.isArray(r) ? r : []).map((c) => cellHtml('td', c, false)).join('')}</tr>`).join('');
  return `<div class="table-box" data-fit="table"><table>${head}<tbody>${body}</tbody></table></div>`;
}

export { color };
