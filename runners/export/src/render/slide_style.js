// A slide tree made ready to draw, the same for the PDF, the PPTX and slide images: the deck's
// theme applied (theme_colors.js), its font sizes on the grid every reader draws exactly
// (font_grid.js), every infographic told the family of the slide's texts, and every chart told what lies behind it on the slide and
// which font the slide's texts use, so that its labels can be held readable and set in the
// deck's font (chart_style.js).

import { walkLayout } from '../pptx_export/layout_walk.js';
import { chartLayout } from './chart.js';
import { color, isNum } from './markup.js';
import { rgbOf } from './contrast.js';
import { snapTreeFontSizes } from './font_grid.js';
import { sizeTreeToContent } from './content_sizing.js';
import { applyTheme } from './theme_colors.js';

// An opaque enough fill hides what lies below it; a fainter one is looked through.
const OPAQUE = 0.5;

function solidFill(el) {
  const fill = el.fill;
  if (!fill || typeof fill !== 'object' || !color(fill.color)) return null;
  if (isNum(fill.opacity) && fill.opacity < OPAQUE) return null;
  if (isNum(el.opacity) && el.opacity < OPAQUE) return null;
  return fill.color;
}

function vectorBox(item) {
  const pts = Array.isArray(item.element.points) ? item.element.points.filter((p) => p && isNum(p.x) && isNum(p.y)) : [];
  if (pts.length < 2 || item.element.closed === false) return null;
  const xs = pts.map((p) => p.x + item.origin.x);
  const ys = pts.map((p) => p.y + item.origin.y);
  return { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
}

// The colour painted under the point by the elements drawn before `index`, else the slide's.
function colorUnder(items, index, point, slideBackground) {
  for (let k = index - 1; k >= 0; k--) {
    const it = items[k];
    const el = it.element;
    if (!['container', 'text', 'vector'].includes(el.type)) continue;
    const fill = solidFill(el);
    if (!fill) continue;
    const b = el.type === 'vector' ? vectorBox(it) : it.box;
    if (b && point.x >= b.x && point.x <= b.x + b.w && point.y >= b.y && point.y <= b.y + b.h) return fill;
  }
  return slideBackground;
}

// The family most of the slide's text is set in (by characters), null when none is named.
function mainFamily(layout) {
  const count = new Map();
  const add = (family, n) => {
    if (typeof family !== 'string' || !family.trim() || n <= 0) return;
    const f = family.split(',')[0].trim().replace(/^['"]|['"]$/g, '');
    count.set(f, (count.get(f) ?? 0) + n);
  };
  const runs = (list, base) => (Array.isArray(list) ? list : []).forEach((r) => r && typeof r === 'object' && add(r.font?.family ?? base, String(r.text ?? r.latex ?? '').length));
  for (const { element: el } of walkLayout(layout)) {
    if (el.type === 'text') runs(el.runs, el.font?.family);
    if (el.type === 'text-list') (Array.isArray(el.items) ? el.items : []).forEach((item) => runs(item, el.font?.family));
  }
  let best = null;
  for (const [f, n] of count) if (!best || n > best[1]) best = [f, n];
  return best ? best[0] : null;
}

function elementAt(layout, path) {
  let node = layout;
  for (const key of path) node = node?.[key];
  return node && typeof node === 'object' ? node : null;
}

// Every font family the tree's texts name (element, run and cell fonts).
export function treeFontFamilies(layout) {
  const out = new Set();
  const visit = (v) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (v && typeof v === 'object') {
      if (typeof v.family === 'string' && v.family.trim()) out.add(v.family.split(',')[0].trim().replace(/^['"]|['"]$/g, ''));
      Object.values(v).forEach(visit);
    }
  };
  visit(layout);
  return out;
}

// Charts whose colours cannot be drawn as given are drawn in the nearest sound colours (the
// default palette, readable text); `warnings` says which.
function checkChartColors(chart, warnings) {
  const name = typeof chart.name === 'string' && chart.name ? chart.name : 'chart';
  if (Array.isArray(chart.colors) && chart.colors.length && !chart.colors.some((c) => rgbOf(c))) warnings.push(`chart ${name}: no usable colour in ${JSON.stringify(chart.colors).slice(0, 80)}; the default palette is used`);
  for (const k of ['text_color', 'legend_color', 'title_color']) {
    if (chart[k] !== undefined && chart[k] !== null && !color(chart[k])) warnings.push(`chart ${name}: ${k} ${JSON.stringify(chart[k]).slice(0, 40)} is no colour; a readable one is used`);
  }
}

// A chart too crowded to draw in full is drawn reduced (value labels left out, every k-th
// category label, a cut legend: see chartLayout), the same in every export; `warnings` says
// what was left out, so that the task's log explains the drawing.
function noteChartReductions(chart, box, warnings) {
  const name = typeof chart.name === 'string' && chart.name ? chart.name : 'chart';
  for (const note of chartLayout(chart, box.w, box.h)?.reduced ?? []) warnings.push(`chart ${name}: ${note}`);
}

// `mapping`: the deck's theme against the template's (themeMapping), or null.
export function prepareSlideTree(layout, { mapping = null, warnings = [] } = {}) {
  if (!layout || typeof layout !== 'object') return layout;
  const themed = snapTreeFontSizes(sizeTreeToContent(structuredClone(applyTheme(layout, mapping))));
  const items = walkLayout(themed);
  const family = mapping?.textFont?.name ?? mainFamily(themed);
  // An infographic's labels are set in the deck's text face, like the slide's other texts.
  for (const it of items) {
    if (it.element.type !== 'infographic' || !family) continue;
    const info = elementAt(themed, it.path);
    if (info && !info._font_family) info._font_family = family;
  }
  const charts = items.map((it, i) => [it, i]).filter(([it]) => it.element.type === 'chart');
  if (!charts.length) return themed;
  const slideBackground = color(themed.background) ?? '#FFFFFF';
  for (const [it, i] of charts) {
    const chart = elementAt(themed, it.path);
    if (!chart) continue;
    checkChartColors(chart, warnings);
    noteChartReductions(chart, it.box, warnings);
    const centre = { x: it.box.x + it.box.w / 2, y: it.box.y + it.box.h / 2 };
    chart._backdrop = colorUnder(items, i, centre, slideBackground);
    if (family && !chart._font_family) chart._font_family = family;
  }
  return themed;
}
