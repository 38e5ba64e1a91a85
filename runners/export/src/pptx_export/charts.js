// Chart elements -> native PowerPoint charts carrying their data (categories, series and
// values live in the chart part and its embedded workbook, so they stay editable).

import { chartFontFamily, chartTextColors, labelOnMark, PER_POINT_KINDS, seriesColors } from '../render/chart_style.js';
import { DEFAULT_PALETTE } from '../render/markup.js';
import { hexColor, inches, isNum, points } from './units.js';

// chart_type -> [pptxgenjs chart type, extra options]. Polar-area charts have no native form
// in the file format; a pie keeps one slice per category with the same values.
function nativeKind(chartType, pptx) {
  const C = pptx.ChartType;
  switch (chartType) {
    case 'bar': return [C.bar, { barDir: 'col', barGrouping: 'clustered' }];
    case 'horizontal_bar': return [C.bar, { barDir: 'bar', barGrouping: 'clustered' }];
    case 'stacked_bar': return [C.bar, { barDir: 'col', barGrouping: 'stacked' }];
    case 'horizontal_stacked_bar': return [C.bar, { barDir: 'bar', barGrouping: 'stacked' }];
    case 'line': return [C.line, {}];
    case 'area': return [C.area, {}];
    case 'pie': return [C.pie, {}];
    case 'polar_area': return [C.pie, {}];
    case 'donut': return [C.doughnut, { holeSize: 55 }];
    case 'scatter': return [C.scatter, { lineSize: 0, lineDataSymbolSize: 8 }];
    case 'radar': return [C.radar, { radarStyle: 'marker' }];
    case 'bubble': return [C.bubble, {}];
    default: return [C.bar, { barDir: 'col', barGrouping: 'clustered' }];
  }
}

function labelPosition(pos, chartType) {
  if (!pos) return null;
  const pie = ['pie', 'donut', 'polar_area'].includes(chartType);
  const pointy = ['line', 'scatter', 'bubble'].includes(chartType);
  const table = pie
    ? { base: 'inEnd', mid: 'ctr', top: 'inEnd', outside: 'outEnd' }
    : pointy
      ? { base: 'b', mid: 'ctr', top: 't', outside: 't' }
      : { base: 'inBase', mid: 'ctr', top: 'inEnd', outside: 'outEnd' };
  return table[pos] || null;
}

const LEGEND_POS = { left: 'l', right: 'r', top: 't', bottom: 'b' };

function numericOr(list, fallback) {
  const nums = list.map((v) => Number(v));
  return nums.every((n) => Number.isFinite(n)) ? nums : fallback;
}

// The chart's series in the data form pptxgenjs takes for its kind.
function chartData(el) {
  const categories = Array.isArray(el.categories) ? el.categories.map((c) => String(c ?? '')) : [];
  let series = (Array.isArray(el.series) ? el.series : [])
    .filter((s) => s && typeof s === 'object')
    .map((s, i) => ({ name: typeof s.name === 'string' && s.name ? s.name : `Series ${i + 1}`, values: (Array.isArray(s.values) ? s.values : []).map((v) => (isNum(v) ? v : 0)) }));
  if (['pie', 'donut', 'polar_area'].includes(el.chart_type)) series = series.slice(0, 1);
  const n = Math.max(categories.length, ...series.map((s) => s.values.length), 0);
  const labels = Array.from({ length: n }, (_, i) => categories[i] ?? `${i + 1}`);
  if (!series.length) series = [{ name: 'Series 1', values: labels.map(() => 0) }];
  if (el.chart_type === 'scatter' || el.chart_type === 'bubble') {
    // x values are the categories when they are numbers, else the positions 1..n.
    const xs = numericOr(labels, labels.map((_, i) => i + 1));
    const data = [{ name: 'X', values: xs }];
    for (const s of series) {
      const row = { name: s.name, values: s.values };
      if (el.chart_type === 'bubble') row.sizes = s.values.map((v) => Math.max(1, Math.abs(v)));
      data.push(row);
    }
    return data;
  }
  return series.map((s) => ({ name: s.name, labels, values: labels.map((_, i) => s.values[i] ?? 0) }));
}

// pptxgenjs colours the points of a one-series bar chart one by one (<c:dPt>) whenever it is
// given more than one colour; the renderer and the legend show one colour per series, so a
// chart whose points are not its categories gets exactly one colour per series.
function nativeColors(el, seriesCount) {
  const own = seriesColors(el).map(hexColor).filter(Boolean);
  const colors = own.length ? own : DEFAULT_PALETTE.map(hexColor);
  if (PER_POINT_KINDS.has(el.chart_type)) return colors;
  const n = Math.max(1, seriesCount);
  return Array.from({ length: n }, (_, i) => colors[i % colors.length]);
}

const INSIDE_LABELS = new Set(['inBase', 'ctr', 'inEnd']);

export function addChart(slide, pptx, el, box) {
  const [type, extra] = nativeKind(el.chart_type, pptx);
  const o = { x: inches(box.x), y: inches(box.y), w: inches(box.w), h: inches(box.h), ...extra };
  if (typeof el.name === 'string' && el.name) o.objectName = el.name;
  const data = chartData(el);
  const scatter = el.chart_type === 'scatter' || el.chart_type === 'bubble';
  o.chartColors = nativeColors(el, scatter ? data.length - 1 : data.length);
  const tones = chartTextColors(el);
  const text = hexColor(tones.text);
  const face = chartFontFamily(el);
  if (face) {
    for (const k of ['titleFontFace', 'legendFontFace', 'dataLabelFontFace', 'catAxisLabelFontFace', 'valAxisLabelFontFace', 'catAxisTitleFontFace', 'valAxisTitleFontFace']) o[k] = face;
  }
  if (typeof el.title === 'string' && el.title.trim()) {
    o.showTitle = true;
    o.title = el.title;
    o.titleFontSize = 14;
    o.titleColor = hexColor(tones.title);
  }
  const showLegend = el.legend !== false && (el.legend === true || (Array.isArray(el.series) && el.series.length > 1) || PER_POINT_KINDS.has(el.chart_type));
  o.showLegend = showLegend;
  if (showLegend) {
    o.legendPos = LEGEND_POS[el.legend_position] || 'b';
    o.legendColor = hexColor(tones.legend);
  }
  const pos = labelPosition(el.data_labels, el.chart_type);
  if (el.data_labels) {
    o.showValue = true;
    o.dataLabelFormatCode = 'General';
    if (pos) o.dataLabelPosition = pos;
    // One label colour for the whole chart: read against the first mark when the labels sit on
    // the marks, against the slide otherwise (as the renderer draws them).
    const perPoint = PER_POINT_KINDS.has(el.chart_type);
    const onMarks = perPoint ? el.data_labels !== 'outside' : pos !== null && INSIDE_LABELS.has(pos) && !['line', 'scatter', 'bubble', 'radar'].includes(el.chart_type);
    o.dataLabelColor = hexColor(onMarks ? labelOnMark(perPoint ? '#FFFFFF' : tones.text, `#${o.chartColors[0]}`) : tones.text);
    if (PER_POINT_KINDS.has(el.chart_type)) o.showPercent = false;
  }
  if (!PER_POINT_KINDS.has(el.chart_type)) {
    if (el.x_axis === false) o.catAxisHidden = true;
    if (el.y_axis === false) o.valAxisHidden = true;
    // Tick and category labels are text: they take the text colour; the axis colour is the
    // colour of the axis lines only (templates give it the faint colour of the grid).
    o.catAxisLabelColor = text;
    o.valAxisLabelColor = text;
    const axis = hexColor(el.axis_color);
    if (axis) {
      o.catAxisLineColor = axis;
      o.valAxisLineColor = axis;
    }
    const grid = hexColor(el.grid_color) || 'D9D9D9';
    o.valGridLine = el.y_axis_grid === false ? { style: 'none' } : { color: grid, size: points(1) };
    o.catGridLine = el.x_axis_grid === true ? { color: grid, size: points(1) } : { style: 'none' };
    if (typeof el.x_axis_title === 'string' && el.x_axis_title) {
      o.showCatAxisTitle = true;
      o.catAxisTitle = el.x_axis_title;
      o.catAxisTitleColor = text;
    }
    if (typeof el.y_axis_title === 'string' && el.y_axis_title) {
      o.showValAxisTitle = true;
      o.valAxisTitle = el.y_axis_title;
      o.valAxisTitleColor = text;
    }
  }
  slide.addChart(type, data, o);
}
