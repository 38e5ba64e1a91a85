// Chart elements -> native PowerPoint charts carrying their data (categories, series and
// values live in the chart part and its embedded workbook, so they stay editable).

import { chartFontFamily, chartTextColors, labelOnMark, PER_POINT_KINDS, seriesColors } from '../render/chart_style.js';
import { AREA_OPACITY, CATEGORY_SIZE, chartLayout, DATA_LABEL_SIZE, LEGEND_SIZE, TICK_SIZE, TITLE_SIZE } from '../render/chart.js';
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
  const rows = series.map((s) => ({ name: s.name, labels, values: labels.map((_, i) => s.values[i] ?? 0) }));
  // A native horizontal bar chart lists its categories from the bottom up; the renderer lists
  // them from the top, as they are read. The categories go in last first, so that the first is
  // at the top in both.
  if (HORIZONTAL_KINDS.has(el.chart_type)) return rows.map((r) => ({ ...r, labels: [...r.labels].reverse(), values: [...r.values].reverse() }));
  return rows;
}

const HORIZONTAL_KINDS = new Set(['horizontal_bar', 'horizontal_stacked_bar']);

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

const round4 = (v) => Math.round(v * 1e4) / 1e4;

// A rectangle of the chart's own pixels as fractions of the chart space (manual layouts of the
// file format measure from the chart space's top left corner, in parts of its size).
function fractionOf(rect, layout) {
  const x = Math.max(0, Math.min(1, rect.x / layout.width));
  const y = Math.max(0, Math.min(1, rect.y / layout.height));
  return { x: round4(x), y: round4(y), w: round4(Math.max(0, Math.min(1 - x, rect.width / layout.width))), h: round4(Math.max(0, Math.min(1 - y, rect.height / layout.height))) };
}

const categoriesInFull = (layout) => !layout.categories || layout.categories.inFull;

function legendInFull(layout) {
  if (!layout.legend) return true;
  const names = layout.kind === 'radar' || !PER_POINT_KINDS.has(layout.kind) ? layout.series.map((s) => s.name) : layout.cats;
  const entries = layout.legend.layout.rows.flat();
  return entries.length === names.length && entries.every((it) => it.index >= 0 && it.label === names[it.index]);
}

const labelsInFull = (layout) => categoriesInFull(layout) && legendInFull(layout);

// The renderer's layout carried into the native chart: the plot area's inner rectangle, the
// value axis's scale and tick step, the label sizes and the turn of the category labels, so
// that the chart's reader draws the axes and their labels where the PDF has them.
//
// The native chart draws every category and legend entry in full, where the renderer cuts
// long ones short (and ends a crowded legend in "+N more"). Its full texts would then run over
// the renderer's places, into the legend or past the chart's edge, so such a chart keeps the
// reader's own placement of the plot area (and of the legend), which makes room for them.
function layoutOptions(el, layout, o) {
  if (labelsInFull(layout)) o.layout = fractionOf(layout.plot, layout);
  o.legendFontSize = points(LEGEND_SIZE);
  o.titleFontSize = points(TITLE_SIZE);
  o.titleBold = true;
  o.dataLabelFontSize = points(DATA_LABEL_SIZE);
  o.dataLabelFontBold = true;
  // A huge series draws what the renderer draws of it: no line markers where they would merge
  // into a band, and a radar's labels at the renderer's step.
  if (layout.markers === false) o.lineDataSymbol = 'none';
  if (layout.labelStep > 1) o.catAxisLabelFrequency = layout.labelStep;
  if (!layout.scale) return;
  o.valAxisMinVal = layout.scale.min;
  o.valAxisMaxVal = layout.scale.max;
  o.valAxisMajorUnit = layout.scale.step;
  o.valAxisLabelFontSize = points(TICK_SIZE);
  o.catAxisLabelFontSize = points(CATEGORY_SIZE);
  // The renderer draws no tick marks, only the labels beside the axis.
  o.valAxisMajorTickMark = 'none';
  o.catAxisMajorTickMark = 'none';
  // The bars as wide and as far apart as the renderer's: the gap between groups and the
  // overlap of a group's bars (negative: a gap) are in parts of a bar's width.
  if (layout.bars) {
    const { pitch, width } = layout.bars;
    const groups = layout.stacked ? 1 : Math.max(1, layout.series.length);
    const span = (groups - 1) * pitch + width;
    o.barGapWidthPct = Math.round(Math.max(0, Math.min(500, ((layout.band - span) / width) * 100)));
    if (!layout.stacked && groups > 1) o.barOverlapPct = Math.round(-((pitch - width) / width) * 100);
  }
  const cats = layout.categories;
  if (cats?.turned) o.catAxisLabelRotate = -45;
  if (cats && cats.step > 1) o.catAxisLabelFrequency = cats.step;
}

export function addChart(slide, pptx, el, box) {
  const [type, extra] = nativeKind(el.chart_type, pptx);
  const o = { x: inches(box.x), y: inches(box.y), w: inches(box.w), h: inches(box.h), ...extra };
  if (typeof el.name === 'string' && el.name) o.objectName = el.name;
  const data = chartData(el);
  const scatter = el.chart_type === 'scatter' || el.chart_type === 'bubble';
  o.chartColors = nativeColors(el, scatter ? data.length - 1 : data.length);
  // Areas are translucent, as the renderer fills them, so a later series' area does not hide
  // an earlier one's (percent opaque).
  if (el.chart_type === 'area') o.chartColorsOpacity = AREA_OPACITY * 100;
  const tones = chartTextColors(el);
  const text = hexColor(tones.text);
  const layout = chartLayout(el, box.w, box.h);
  if (layout) layoutOptions(el, layout, o);
  const face = chartFontFamily(el);
  if (face) {
    for (const k of ['titleFontFace', 'legendFontFace', 'dataLabelFontFace', 'catAxisLabelFontFace', 'valAxisLabelFontFace', 'catAxisTitleFontFace', 'valAxisTitleFontFace']) o[k] = face;
  }
  if (typeof el.title === 'string' && el.title.trim()) {
    o.showTitle = true;
    o.title = el.title;
    o.titleColor = hexColor(tones.title);
  }
  const showLegend = layout ? layout.legend !== null : el.legend !== false && (el.legend === true || (Array.isArray(el.series) && el.series.length > 1) || PER_POINT_KINDS.has(el.chart_type));
  o.showLegend = showLegend;
  if (showLegend) {
    o.legendPos = LEGEND_POS[el.legend_position] || 'b';
    o.legendColor = hexColor(tones.legend);
  }
  const pos = labelPosition(el.data_labels, el.chart_type);
  // The renderer leaves out value labels too many to read; so does the native chart.
  if (layout ? layout.dataLabels : el.data_labels) {
    o.showValue = true;
    o.dataLabelFormatCode = 'General';
    if (pos) o.dataLabelPosition = pos;
    // One label colour for the whole chart: read against the first mark when the labels sit on
    // the marks, against the slide otherwise (as the renderer draws them).
    const perPoint = PER_POINT_KINDS.has(el.chart_type);
    const onMarks = perPoint ? el.data_labels !== 'outside' : pos !== null && INSIDE_LABELS.has(pos) && !['line', 'scatter', 'bubble', 'radar'].includes(el.chart_type);
    o.dataLabelColor = hexColor(onMarks ? labelOnMark(perPoint ? '#FFFFFF' : tones.text, `#${o.chartColors[0]}`) : tones.text);
    // Pies and doughnuts label their slices with their share, as the renderer does.
    if (el.chart_type === 'pie' || el.chart_type === 'donut') {
      o.showValue = false;
      o.showPercent = true;
      o.dataLabelFormatCode = '0%';
    } else if (PER_POINT_KINDS.has(el.chart_type)) o.showPercent = false;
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
  // The chart space draws no frame of its own: the renderer's chart has none.
  o.chartArea = { roundedCorners: false };
  slide.addChart(type, data, o);
  return layout ? chartPartEdit(slide, layout) : null;
}

// pptxgenjs writes no layout for the legend: what the part needs after it is written. The
// part's name is the one pptxgenjs gave the chart just added to the slide.
function chartPartEdit(slide, layout) {
  const rels = Array.isArray(slide?._relsChart) ? slide._relsChart : [];
  const part = rels.length ? rels[rels.length - 1].fileName : null;
  if (typeof part !== 'string') return null;
  const legend = layout.legend && labelsInFull(layout) ? fractionOf(layout.legend.box, layout) : null;
  const corner = layout.title?.corner;
  const title = corner ? { x: round4(Math.max(0, corner.x / layout.width)), y: round4(Math.max(0, corner.y / layout.height)) } : null;
  return legend || title ? { part: `ppt/charts/${part}`, legend, title } : null;
}

const manualLayout = (f) => `<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val="${f.x}"/><c:y val="${f.y}"/><c:w val="${f.w}"/><c:h val="${f.h}"/></c:manualLayout></c:layout>`;

// One chart part's XML with the legend placed in the renderer's legend box. In <c:legend> the
// layout follows <c:legendPos> (and any <c:legendEntry>) and comes before <c:overlay>.
export function placeLegend(xml, fraction) {
  return xml.replace(/(<c:legend>\s*<c:legendPos [^>]*\/>(?:\s*<c:legendEntry>.*?<\/c:legendEntry>)*)\s*(?:<c:layout\/>)?/s, `$1${manualLayout(fraction)}`);
}

// One chart part's XML with the title's frame placed at its corner. In <c:title> the layout
// follows <c:tx>.
export function placeTitle(xml, corner) {
  return xml.replace(/(<c:title>\s*<c:tx>.*?<\/c:tx>)\s*<c:layout\/>/s, `$1<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val="${corner.x}"/><c:y val="${corner.y}"/></c:manualLayout></c:layout>`);
}

// Applies the edits addChart returned to the written package (a JSZip).
export async function mendChartParts(zip, edits) {
  for (const edit of edits) {
    const file = edit && zip.file(edit.part);
    if (!file) continue;
    let xml = await file.async('string');
    if (edit.legend) xml = placeLegend(xml, edit.legend);
    if (edit.title) xml = placeTitle(xml, edit.title);
    zip.file(edit.part, xml);
  }
}
