// Charts as SVG: axes with nice ticks, grid lines, category and value labels, data labels, a
// title and a legend, for every chart kind of the element model (and "bubble", which stored
// trees may hold).

import { chartFontFamily, chartTextColors, labelOnMark, seriesColors } from './chart_style.js';
import { color, esc, fontFamily, isNum, num, px } from './markup.js';

// The font of the chart's texts is set once on the whole drawing (chartSvg), so every label
// takes the deck's family with the renderer's own behind it.
const FALLBACK_FONT = '"DejaVu Sans", sans-serif';

function niceStep(range, count) {
  const raw = range / Math.max(1, count);
  const mag = 10 ** Math.floor(Math.log10(raw || 1));
  const norm = raw / mag;
  return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 2.5 ? 2.5 : norm <= 5 ? 5 : 10) * mag;
}

// The farthest a value axis reaches either side of zero. A nice tick past the largest double
// would be infinite, and so would a stack of values near it: larger values (and sums) are
// drawn at the axis's end.
export const VALUE_LIMIT = 1e300;
const withinLimit = (v) => Math.max(-VALUE_LIMIT, Math.min(VALUE_LIMIT, v));

export function niceScale(min, max, count = 5) {
  min = withinLimit(min);
  max = withinLimit(max);
  if (!(max > min)) {
    max = min === 0 ? 1 : Math.max(min, 0) * 1.2 || 1;
    min = Math.min(0, min);
  }
  const step = niceStep(max - min, count);
  const lo = Math.floor(min / step) * step;
  const hi = Math.ceil(max / step) * step;
  const ticks = [];
  for (let v = lo; v <= hi + step / 2; v += step) ticks.push(Math.round(v / step) * step);
  return { min: lo, max: hi, ticks };
}

export function formatValue(v) {
  if (!isNum(v)) return '';
  if (Math.abs(v) >= 1e15) return String(+v.toPrecision(2));
  if (Math.abs(v) >= 1e6) return `${+(v / 1e6).toFixed(1)}M`;
  if (Math.abs(v) >= 1e4) return `${+(v / 1e3).toFixed(1)}k`;
  return String(+v.toFixed(2));
}

function text(x, y, value, { size = 12, fill = '#374151', anchor = 'middle', weight = 400, baseline = 'middle', rotate = null } = {}) {
  const transform = rotate !== null ? ` transform="rotate(${rotate} ${px(x)} ${px(y)})"` : '';
  return `<text x="${px(x)}" y="${px(y)}" font-size="${px(size)}" fill="${fill}" text-anchor="${anchor}" dominant-baseline="${baseline}" font-weight="${weight}"${transform}>${esc(value)}</text>`;
}

function seriesOf(el) {
  const series = Array.isArray(el.series) ? el.series.filter((s) => s && typeof s === 'object') : [];
  return series.map((s) => ({ name: String(s.name ?? ''), values: Array.isArray(s.values) ? s.values.map((v) => (isNum(v) ? v : 0)) : [] }));
}

function categoriesOf(el, series) {
  const cats = Array.isArray(el.categories) ? el.categories.map((c) => String(c ?? '')) : [];
  const n = Math.max(cats.length, ...series.map((s) => s.values.length), 0);
  for (let i = cats.length; i < n; i++) cats.push(String(i + 1));
  return cats;
}

// What a chart draws of a huge series, in the PDF and in the PPTX's native chart alike (the
// native chart keeps all the data): value labels only while there are few enough to read,
// line markers only while the points are further apart than a marker is wide.
export const MAX_DATA_LABELS = 300;
const MARKER_ROOM = 4;

// The largest of many numbers, at least 0 (a spread of a stored chart's hundred thousand
// labels would overflow the call stack).
const largest = (list) => list.reduce((a, b) => (b > a ? b : a), 0);

// DejaVu Sans is wide: an average glyph is about 0.6 em.
const GLYPH_EM = 0.6;
const textWidth = (value, size) => value.length * size * GLYPH_EM;

// Cuts a label to at most `width` pixels at `size`, ending in an ellipsis when cut.
function fitLabel(value, width, size) {
  if (textWidth(value, size) <= width) return value;
  const chars = Math.max(1, Math.floor(width / (size * GLYPH_EM)) - 1);
  return `${value.slice(0, chars)}…`;
}

// The swatch fits the least gap before a name (legendTextStart of the lowest faces).
const LEGEND_SWATCH = 7;
const LEGEND_ROW = 16;
const LEGEND_SIDE_WIDTH = 120;
export const LEGEND_SIZE = 11;
export const TITLE_SIZE = 15;
// A legend above or below the plot is laid out as a chart reader lays out a native chart's
// legend in the box the chart states for it: entries fill a grid row by row, with as many
// columns as fit the box's width, each column as wide as its widest entry, the width left over
// shared out evenly around the columns. An entry is its swatch, gaps and its name in full. The reader sizes the swatch and
// the gaps by the height of the face's line (ascent and descent, in em): measured in
// LibreOffice at 11 px for faces from 1.21 to 1.42 em high, a column is 53.7 px per em of
// that height, less 53.2 px, wider than its widest name, and a name starts 22.7 px per em,
// less 16.1 px, after its column's edge. Whether columns fit the box the reader judges by
// their names and a fixed LEGEND_FIT_EXTRA each (its gaps of 0.66 and 0.22 of the font size,
// about 2.9 mm at 8.25 pt; found between the side legends it draws in one and in two columns).
// Each row is a line of the face; the box is LEGEND_PITCH per row high, plus 8 px.
const LEGEND_PITCH = 17.7;
const LEGEND_FIT_EXTRA = 11;
const FALLBACK_LINE_EM = 0.928 + 0.236; // DejaVu Sans

const lineEm = (el) => {
  const m = el?._text_metrics;
  return Number.isFinite(m?.ascent) && Number.isFinite(m?.descent) ? m.ascent + m.descent : FALLBACK_LINE_EM;
};
const legendEntryExtra = (el) => Math.max(12, 53.7 * lineEm(el) - 53.2);
const legendTextStart = (el) => Math.max(10, 22.7 * lineEm(el) - 16.1);

// The width of a chart text at `size` px: by the advances of the chart's face when the export
// has read them, else the estimate for the renderer's face.
function chartTextWidth(el, value, size) {
  const em = typeof el?._text_metrics?.advance === 'function' ? el._text_metrics.advance(value) : null;
  return Number.isFinite(em) ? em * size : textWidth(value, size);
}

// The grid of a top or bottom legend: the most columns whose widths fit `width`.
function legendGrid(widths, width, extra) {
  // No more columns than LEGEND_FIT_EXTRA each leaves room for: a chart of thousands of series
  // tries a few dozen counts, not thousands.
  for (let columns = Math.min(widths.length, Math.floor(width / LEGEND_FIT_EXTRA)); columns > 1; columns--) {
    const widest = new Array(columns).fill(0);
    widths.forEach((w, i) => {
      if (w > widest[i % columns]) widest[i % columns] = w;
    });
    if (widest.reduce((a, b) => a + b + LEGEND_FIT_EXTRA, 0) <= width) return widest.map((w) => w + extra);
  }
  return [largest(widths) + extra];
}

// Places the legend's entries before the plot area is fixed, so that the plot leaves room for
// all of them: a top or bottom legend as the reader's grid (above), at most a third of the
// chart's height; a side legend is that grid in a box LEGEND_SIDE_WIDTH wide, or where a name
// is too wide for it, a column of entries with names cut to fit. Entries that still do not fit end in a "+N more" entry instead of being drawn
// past the chart's edge.
function legendLayout(el, entries, position, width, height) {
  const item = (name, cap) => {
    const label = fitLabel(name, cap, LEGEND_SIZE);
    return { label, width: LEGEND_SWATCH + 6 + textWidth(label, LEGEND_SIZE) + 16 };
  };
  const widths = entries.map((name) => chartTextWidth(el, name, LEGEND_SIZE));
  const side = position === 'left' || position === 'right';
  const extra = legendEntryExtra(el);
  // A side legend is the reader's grid too while every name fits its column in full (the
  // reader would wrap a longer one).
  if (side && largest(widths) + extra > LEGEND_SIDE_WIDTH) {
    const step = Math.max(13, Math.min(18, height / Math.max(1, entries.length)));
    const fit = Math.max(1, Math.floor(height / step));
    const shown = entries.length > fit ? fit - 1 : entries.length;
    const rows = entries.slice(0, shown).map((name, i) => [{ index: i, ...item(name, LEGEND_SIDE_WIDTH - LEGEND_SWATCH - 6) }]);
    if (shown < entries.length) rows.push([{ index: -1, label: `+${entries.length - shown} more`, width: 0 }]);
    return { rows, step, height };
  }
  const columns = legendGrid(widths, side ? LEGEND_SIDE_WIDTH : width, extra);
  const maxRows = Math.max(1, Math.floor((side ? height - 8 : height / 3) / LEGEND_PITCH));
  let rows = [];
  entries.forEach((name, index) => {
    if (index % columns.length === 0) rows.push([]);
    rows[rows.length - 1].push({ index, label: name, width: columns[index % columns.length] });
  });
  if (rows.length > maxRows) {
    rows = rows.slice(0, maxRows);
    const last = rows[maxRows - 1];
    const shown = rows.reduce((n, r) => n + r.length, 0) - 1;
    last[last.length - 1] = { index: -1, label: `+${entries.length - shown} more`, width: 0 };
  }
  return { rows, step: LEGEND_PITCH, height: side ? height : rows.length * LEGEND_PITCH + 8, grid: columns, textStart: legendTextStart(el), line: lineEm(el) * LEGEND_SIZE };
}

// Where each legend entry sits: its text's start `x` and its row's middle `y`, its swatch
// before the text. A "+N more" entry (index -1) has no swatch.
export function legendEntryPlaces(legend) {
  const { box, layout, position } = legend;
  const out = [];
  if (!layout.grid) {
    const top = box.y + box.height / 2 - (layout.rows.length * layout.step) / 2 + layout.step / 2;
    layout.rows.forEach((row, i) => out.push({ ...row[0], x: box.x + LEGEND_SWATCH + 6, y: top + i * layout.step }));
  } else {
    // The width the columns leave is shared out evenly before, between and after them, and
    // so is the height the rows (each a line of the face) leave.
    const gap = (box.width - layout.grid.reduce((a, b) => a + b, 0)) / (layout.grid.length + 1);
    const n = layout.rows.length;
    const between = (box.height - n * layout.line) / (n + 1);
    layout.rows.forEach((row, r) => {
      let x = box.x + gap;
      const y = box.y + between * (r + 1) + layout.line * (r + 0.5);
      row.forEach((it) => {
        out.push({ ...it, x: x + layout.textStart, y });
        x += it.width + gap;
      });
    });
  }
  return out;
}

function legendHtml(legend, colors, textColor) {
  const out = [];
  const sw = LEGEND_SWATCH;
  for (const it of legendEntryPlaces(legend)) {
    if (it.index >= 0) out.push(`<rect x="${px(it.x - sw - 4)}" y="${px(it.y - sw / 2)}" width="${sw}" height="${sw}" fill="${colors[it.index % colors.length]}"/>`);
    out.push(text(it.x, it.y, it.label, { anchor: 'start', fill: textColor, size: LEGEND_SIZE, baseline: 'central' }));
  }
  return out.join('');
}

// The file format places a chart title by its frame's top left corner and leaves its width to
// the reader: with the width of the bold title text known, the corner that centres it where
// the renderer centres it (null without the face's advances).
// LibreOffice sets the title's text 2.7 px right of the frame's corner and its baseline the
// face's ascent plus 4.8 px below it.
const TITLE_BASELINE = 22;
const TITLE_FRAME = { left: 2.7, top: 4.8 };
function titleCorner(el, w) {
  const bold = el?._text_metrics?.bold;
  const em = typeof bold?.advance === 'function' ? bold.advance(el.title) : null;
  if (!Number.isFinite(em) || !Number.isFinite(bold.ascent)) return null;
  return { x: w / 2 - (em * TITLE_SIZE) / 2 - TITLE_FRAME.left, y: TITLE_BASELINE - TITLE_FRAME.top - bold.ascent * TITLE_SIZE };
}

// Splits the box into title, legend and plot areas.
function frame(el, w, h, legendEntries) {
  let plot = { x: 8, y: 8, width: w - 16, height: h - 16 };
  const parts = [];
  const tones = chartTextColors(el);
  let title = null;
  if (typeof el.title === 'string' && el.title.trim()) {
    // A title wider than the chart is cut short (its full text stays in the native chart,
    // whose reader then places it).
    const shown = fitLabel(el.title, w - 16, TITLE_SIZE);
    title = { x: w / 2, y: TITLE_BASELINE, size: TITLE_SIZE, text: shown, corner: shown === el.title ? titleCorner(el, w) : null };
    parts.push(text(title.x, title.y, shown, { size: TITLE_SIZE, weight: 700, fill: tones.title, baseline: 'alphabetic' }));
    plot = { ...plot, y: plot.y + 28, height: plot.height - 28 };
  }
  if (typeof el.source === 'string' && el.source.trim()) {
    parts.push(text(8, h - 6, el.source, { anchor: 'start', size: 10, fill: tones.source }));
    plot = { ...plot, height: plot.height - 14 };
  }
  const showLegend = el.legend !== false && legendEntries.length > 0 && (el.legend === true || legendEntries.length > 1);
  const position = ['left', 'right', 'top', 'bottom'].includes(el.legend_position) ? el.legend_position : 'bottom';
  let legend = null;
  if (showLegend) {
    const side = position === 'left' || position === 'right';
    const layout = legendLayout(el, legendEntries, position, plot.width, side ? plot.height : h);
    let box;
    if (position === 'top') {
      box = { x: plot.x, y: plot.y, width: plot.width, height: layout.height };
      plot = { ...plot, y: plot.y + layout.height, height: plot.height - layout.height };
    } else if (position === 'bottom') {
      plot = { ...plot, height: plot.height - layout.height };
      box = { x: plot.x, y: plot.y + plot.height, width: plot.width, height: layout.height };
    } else if (position === 'left') {
      box = { x: plot.x, y: plot.y, width: LEGEND_SIDE_WIDTH, height: plot.height };
      plot = { ...plot, x: plot.x + LEGEND_SIDE_WIDTH + 8, width: plot.width - LEGEND_SIDE_WIDTH - 8 };
    } else {
      box = { x: plot.x + plot.width - LEGEND_SIDE_WIDTH, y: plot.y, width: LEGEND_SIDE_WIDTH, height: plot.height };
      plot = { ...plot, width: plot.width - LEGEND_SIDE_WIDTH - 8 };
    }
    legend = { position, box, layout };
  }
  return { plot, parts, legend, title, full: { x: 8, y: 8, width: w - 16, height: h - 16 - (el.source ? 14 : 0) } };
}

export const CATEGORY_SIZE = 11;
// How opaque an area chart's areas are (the PPTX's native areas too).
export const AREA_OPACITY = 0.35;
export const TICK_SIZE = 11;
export const DATA_LABEL_SIZE = 10;
const CATEGORY_LINE = 13;
const SIN45 = Math.SQRT1_2;
// Where a turned category label's end (its middle line) sits from its band's middle under the
// axis.
const TURNED_END = { dx: -0.3, dy: 15.9 };
// Level labels under the plot: the middle of their line `below` the axis, in a strip of `room`
// (the gaps the native chart of the PPTX leaves too: wider under a category axis than under
// the x values of a scatter chart).
const LEVEL = { below: 17.5, room: 28 };
const LEVEL_XY = { below: 12, room: 22 };

// How the category labels under a vertical chart are drawn: level when each fits its band,
// otherwise turned by 45 degrees, and when even turned lines are closer than a line apart, only
// every step-th one. They are drawn in full, as a chart reader draws a native chart's
// categories, so that both put the same texts in the same places. `room`: the height they
// need below the plot.
// Turned labels take at most `maxRoom` below the plot: longer ones are cut to fit it (and the
// native chart, which would draw them in full, keeps the reader's own layout).
function categoryLabelPlan(cats, band, level = LEVEL, maxRoom = Infinity) {
  const widest = largest(cats.map((l) => textWidth(l, CATEGORY_SIZE)));
  if (widest <= band - 4) return { turned: false, step: 1, labels: cats, room: level.room, below: level.below, inFull: true };
  const step = Math.ceil(CATEGORY_LINE / SIN45 / Math.max(1e-6, band));
  if (widest * SIN45 + 18 <= maxRoom) return { turned: true, step, labels: cats, room: widest * SIN45 + 18, inFull: true };
  const labels = cats.map((c) => fitLabel(c, Math.max(20, (maxRoom - 18) / SIN45), CATEGORY_SIZE));
  return { turned: true, step, labels, room: largest(labels.map((l) => textWidth(l, CATEGORY_SIZE))) * SIN45 + 18, inFull: false };
}

const ordinal = (n) => (n % 100 >= 11 && n % 100 <= 13 ? `${n}th` : `${n}${['th', 'st', 'nd', 'rd'][n % 10] ?? 'th'}`);

// Whether the chart's value labels are drawn: asked for, and few enough to be read.
function dataLabelsShown(el, points, reduced) {
  if (!el.data_labels) return false;
  if (points <= MAX_DATA_LABELS) return true;
  reduced.push(`value labels left out: ${points} values are too many to label (at most ${MAX_DATA_LABELS})`);
  return false;
}

// What a legend cut short by "+N more" leaves out.
function legendReductions(legend, entries) {
  if (!legend) return [];
  const shown = legend.layout.rows.flat().filter((it) => it.index >= 0).length;
  return shown < entries ? [`the legend shows ${shown} of ${entries} entries`] : [];
}

// How far left of the plot turned labels reach: the first ones run down to the left from their
// bands' middles, their glyphs' boxes a few pixels further than their lines.
const TURNED_BOX = 6;
function turnedReach(cats, band) {
  return largest(cats.map((c, i) => textWidth(c, CATEGORY_SIZE) * SIN45 - band * (i + 0.5) + TURNED_BOX));
}

// The places of an axis chart's parts, in the chart's own pixels: title, legend, the plot
// rectangle, the value scale (its ticks) and how the category labels are drawn. The SVG below is
// drawn from it, and the PPTX writer sets the native chart's layout and scale from it, so both
// put the axes and their labels in the same places.
function axisLayout(el, w, h, kind) {
  const series = seriesOf(el);
  const cats = categoriesOf(el, series);
  const horizontal = kind === 'horizontal_bar' || kind === 'horizontal_stacked_bar';
  const stacked = kind === 'stacked_bar' || kind === 'horizontal_stacked_bar';
  const { plot: area, parts, legend, title } = frame(el, w, h, series.map((s) => s.name));
  let lo = 0;
  let hi = 0;
  cats.forEach((_, i) => {
    if (stacked) {
      let pos = 0;
      let neg = 0;
      series.forEach((s) => ((s.values[i] ?? 0) >= 0 ? (pos += s.values[i] ?? 0) : (neg += s.values[i])));
      hi = Math.max(hi, pos);
      lo = Math.min(lo, neg);
    } else series.forEach((s) => ((hi = Math.max(hi, s.values[i] ?? 0)), (lo = Math.min(lo, s.values[i] ?? 0))));
  });
  const reduced = [];
  if (hi > VALUE_LIMIT || lo < -VALUE_LIMIT) reduced.push(`values beyond ±${VALUE_LIMIT} are drawn at the end of the value axis`);
  const scale = niceScale(lo, hi);
  const showX = el.x_axis !== false;
  const showY = el.y_axis !== false;
  // Room for tick labels and axis titles.
  const valueLabelWidth = Math.max(...scale.ticks.map((t) => formatValue(t).length)) * 7 + 10;
  // Beside a horizontal chart the labels take their full width, up to a third of the chart's;
  // wider ones are cut.
  const besideCap = Math.max(140, area.width / 3);
  const besideWidest = largest(cats.map((c) => chartTextWidth(el, c, CATEGORY_SIZE)));
  const catLabelWidth = Math.min(besideCap, Math.max(besideWidest, 6.5) + 10);
  let left = area.x + (horizontal ? (showY ? catLabelWidth : 0) : showY ? valueLabelWidth : 0) + (el.y_axis_title ? 18 : 0);
  let plotWidth = Math.max(10, area.x + area.width - left - 6);
  // Category labels under a vertical chart turn when they are wider than their band, so the
  // plot leaves room below for the turned ones, and on its left for the first ones' starts.
  const level = kind === 'scatter' || kind === 'bubble' ? LEVEL_XY : LEVEL;
  // Long names are drawn in full while they leave the plot half the chart's height.
  const turnedRoom = h / 2;
  let under = horizontal ? null : categoryLabelPlan(cats, plotWidth / Math.max(1, cats.length), level, turnedRoom);
  if (under?.turned && showX) {
    const reach = turnedReach(under.labels, plotWidth / Math.max(1, cats.length));
    if (reach > left) {
      left = Math.min(reach, area.x + area.width / 2);
      plotWidth = Math.max(10, area.x + area.width - left - 6);
      under = categoryLabelPlan(cats, plotWidth / Math.max(1, cats.length), level, turnedRoom);
    }
  }
  const bottom = area.y + area.height - (showX ? (under ? under.room : level.room) : 4) - (el.x_axis_title ? 18 : 0);
  const plot = { x: left, y: area.y + 6, width: plotWidth, height: Math.max(10, bottom - area.y - 6) };
  const band = (horizontal ? plot.height : plot.width) / Math.max(1, cats.length);
  // Beside a horizontal chart each label takes a line: when the bands are thinner than a line,
  // every step-th label is shown.
  const besideInFull = besideWidest + 10 <= besideCap;
  const beside = horizontal ? { turned: false, step: Math.ceil(CATEGORY_LINE / Math.max(1e-6, band)), labels: besideInFull ? cats : cats.map((c) => fitLabel(c, besideCap - 10, CATEGORY_SIZE)), inFull: besideInFull } : null;
  // Bars: the group of a category takes 72 % of its band, one pitch per series, each bar 92 %
  // of its pitch; the group is centred in the band (`first`: the first bar's offset from the
  // band's middle).
  const groups = stacked ? 1 : Math.max(1, series.length);
  const pitch = (band * 0.72) / groups;
  const barWidth = pitch * 0.92;
  const bars = { pitch, width: barWidth, first: -((groups - 1) * pitch + barWidth) / 2 };
  const step = scale.ticks.length > 1 ? scale.ticks[1] - scale.ticks[0] : scale.max - scale.min;
  const categories = under ?? beside;
  if (categories && categories.step > 1 && (horizontal ? showY : showX)) reduced.push(`only every ${ordinal(categories.step)} of ${cats.length} category labels is drawn`);
  if (categories && !categories.inFull && (horizontal ? showY : showX)) reduced.push('category labels too long for the chart are cut short');
  if (title && title.text !== el.title) reduced.push('the title is cut short to the chart\'s width');
  const dataLabels = dataLabelsShown(el, cats.length * Math.max(1, series.length), reduced);
  const lined = kind === 'line' || kind === 'area';
  const markers = !lined || band >= MARKER_ROOM;
  if (!markers && series.length) reduced.push(`line markers left out: ${cats.length} points are closer than a marker is wide`);
  // Bands thinner than a pixel are drawn a pixel at a time.
  const merged = kind.endsWith('bar') && band < 1 ? Math.ceil(1 / band) : 1;
  if (merged > 1 && series.length) reduced.push(`bars of ${cats.length} categories are thinner than a pixel: each ${merged} are drawn as one bar of their range`);
  reduced.push(...legendReductions(legend, series.length));
  return { kind, width: w, height: h, series, cats, horizontal, stacked, area, parts, legend, title, scale: { ...scale, step }, showX, showY, plot, band, bars, categories, dataLabels, markers, merged, reduced };
}

// Where each series' bar of category `i` runs on the value axis: from zero, or stacked on the
// bars before it (positive ones up, negative ones down).
function barSpans(series, i, stacked) {
  let pos = 0;
  let neg = 0;
  return series.map((s) => {
    const v = s.values[i] ?? 0;
    if (!stacked) return [0, v];
    const from = v >= 0 ? pos : neg;
    if (v >= 0) pos = from + v;
    else neg = from + v;
    return [from, from + v];
  });
}

// Bars thinner than a pixel, `merged` categories to a bar: each series' bar spans what its
// bars of those categories span, as the separate bars would have covered that strip.
function mergedBars(series, count, merged, { stacked, horizontal, plot, band, valueAt, colors }) {
  const out = [];
  for (let i0 = 0; i0 < count; i0 += merged) {
    const i1 = Math.min(count, i0 + merged);
    const lo = series.map(() => Infinity);
    const hi = series.map(() => -Infinity);
    for (let i = i0; i < i1; i++) {
      barSpans(series, i, stacked).forEach(([from, to], si) => {
        lo[si] = Math.min(lo[si], from, to);
        hi[si] = Math.max(hi[si], from, to);
      });
    }
    const start = (horizontal ? plot.y : plot.x) + band * i0;
    const across = band * (i1 - i0);
    series.forEach((_, si) => {
      const a = valueAt(lo[si]);
      const b = valueAt(hi[si]);
      const rect = horizontal ? { x: Math.min(a, b), y: start, w: Math.abs(b - a), h: across } : { x: start, y: Math.min(a, b), w: across, h: Math.abs(b - a) };
      out.push(`<rect x="${px(rect.x)}" y="${px(rect.y)}" width="${px(rect.w)}" height="${px(rect.h)}" fill="${colors[si % colors.length]}"/>`);
    });
  }
  return out;
}

function axisChart(el, w, h, kind) {
  const colors = seriesColors(el);
  const tones = chartTextColors(el);
  const textColor = tones.text;
  const axisColor = color(el.axis_color, '#9CA3AF');
  const gridColor = color(el.grid_color, '#E5E7EB');
  const { series, cats, horizontal, stacked, area, parts, legend, scale, showX, showY, plot, band, categories, bars, dataLabels, markers, merged } = axisLayout(el, w, h, kind);
  const under = horizontal ? null : categories;
  const out = [...parts];
  // A value past the axis (beyond VALUE_LIMIT, or a stack that overflowed) sits at its end.
  const along = (v) => (Math.max(scale.min, Math.min(scale.max, v)) - scale.min) / (scale.max - scale.min);
  const valueAt = (v) => (horizontal ? plot.x + along(v) * plot.width : plot.y + plot.height - along(v) * plot.height);
  // Grid and value ticks.
  for (const t of scale.ticks) {
    const p = valueAt(t);
    const gridOn = horizontal ? el.x_axis_grid !== false : el.y_axis_grid !== false;
    if (horizontal) {
      if (gridOn) out.push(`<line x1="${px(p)}" y1="${px(plot.y)}" x2="${px(p)}" y2="${px(plot.y + plot.height)}" stroke="${gridColor}" stroke-width="1"/>`);
      if (showX) out.push(text(p, plot.y + plot.height + LEVEL.below, formatValue(t), { size: TICK_SIZE, fill: textColor }));
    } else {
      if (gridOn) out.push(`<line x1="${px(plot.x)}" y1="${px(p)}" x2="${px(plot.x + plot.width)}" y2="${px(p)}" stroke="${gridColor}" stroke-width="1"/>`);
      if (showY) out.push(text(plot.x - 6, p, formatValue(t), { size: TICK_SIZE, fill: textColor, anchor: 'end' }));
    }
  }
  const catCenter = (i) => (horizontal ? plot.y + band * (i + 0.5) : plot.x + band * (i + 0.5));
  if (horizontal && showY) {
    categories.labels.forEach((label, i) => {
      if (i % categories.step === 0) out.push(text(plot.x - 6, catCenter(i), label, { size: CATEGORY_SIZE, fill: textColor, anchor: 'end' }));
    });
  }
  if (under && showX) {
    under.labels.forEach((label, i) => {
      if (i % under.step !== 0) return;
      // A turned label ends where the native chart's reader ends it (TURNED_END, measured in
      // LibreOffice for four faces, within 2 px of each).
      if (under.turned) out.push(text(catCenter(i) + TURNED_END.dx, plot.y + plot.height + TURNED_END.dy, label, { size: CATEGORY_SIZE, fill: textColor, anchor: 'end', rotate: -45 }));
      else out.push(text(catCenter(i), plot.y + plot.height + under.below, label, { size: CATEGORY_SIZE, fill: textColor }));
    });
  }
  const zero = valueAt(Math.max(scale.min, Math.min(scale.max, 0)));
  const labels = dataLabels ? el.data_labels : false;
  // A label on a mark (`mark`: its colour) reads against the mark, one beside it against the
  // slide.
  const labelFor = (v, x, y, mark = null) => {
    if (!labels) return '';
    const fill = mark ? labelOnMark(textColor, mark) : textColor;
    return text(x, y, formatValue(v), { size: DATA_LABEL_SIZE, fill, weight: 600, anchor: 'middle', baseline: 'middle' });
  };
  if (kind === 'line' || kind === 'area' || kind === 'scatter' || kind === 'bubble') {
    series.forEach((s, si) => {
      const c = colors[si % colors.length];
      const pts = cats.map((_, i) => ({ x: catCenter(i), y: valueAt(s.values[i] ?? 0), v: s.values[i] ?? 0 }));
      if (kind === 'area' && pts.length) {
        out.push(`<path d="M${px(pts[0].x)},${px(zero)} ${pts.map((p) => `L${px(p.x)},${px(p.y)}`).join(' ')} L${px(pts[pts.length - 1].x)},${px(zero)} Z" fill="${c}" fill-opacity="${AREA_OPACITY}" stroke="none"/>`);
      }
      if (kind !== 'scatter' && kind !== 'bubble') out.push(`<polyline points="${pts.map((p) => `${px(p.x)},${px(p.y)}`).join(' ')}" fill="none" stroke="${c}" stroke-width="2.5" stroke-linejoin="round"/>`);
      pts.forEach((p) => {
        if (markers) {
          const r = kind === 'bubble' ? 5 + 10 * Math.sqrt(Math.abs(p.v) / Math.max(1, Math.abs(scale.max))) : kind === 'scatter' ? 5 : 3.5;
          out.push(`<circle cx="${px(p.x)}" cy="${px(p.y)}" r="${px(r)}" fill="${c}" fill-opacity="${kind === 'bubble' ? 0.6 : 1}"/>`);
        }
        if (labels) out.push(labelFor(p.v, p.x, p.y - 12));
      });
    });
  } else {
    const { pitch, width: barWidth, first } = bars;
    const groups = stacked ? 1 : Math.max(1, series.length);
    if (merged > 1) out.push(...mergedBars(series, cats.length, merged, { stacked, horizontal, plot, band, valueAt, colors }));
    else cats.forEach((_, i) => {
      barSpans(series, i, stacked).forEach(([from, to], si) => {
        const v = series[si].values[i] ?? 0;
        const a = valueAt(from);
        const b = valueAt(to);
        // A native horizontal chart stacks a group's bars from the bottom up, the first
        // series lowest; the renderer does the same.
        const slot = stacked ? 0 : horizontal ? groups - 1 - si : si;
        const off = catCenter(i) + first + slot * pitch;
        const c = colors[si % colors.length];
        const rect = horizontal
          ? { x: Math.min(a, b), y: off, w: Math.abs(b - a), h: barWidth }
          : { x: off, y: Math.min(a, b), w: barWidth, h: Math.abs(b - a) };
        out.push(`<rect x="${px(rect.x)}" y="${px(rect.y)}" width="${px(rect.w)}" height="${px(rect.h)}" fill="${c}"/>`);
        if (labels) {
          const mid = labels === 'mid' || stacked;
          const lx = horizontal ? (labels === 'base' ? rect.x + 14 : mid ? rect.x + rect.w / 2 : rect.x + rect.w + (labels === 'outside' ? 16 : -14)) : rect.x + rect.w / 2;
          const ly = horizontal ? rect.y + rect.h / 2 : labels === 'base' ? rect.y + rect.h - 9 : mid ? rect.y + rect.h / 2 : labels === 'outside' ? rect.y - 9 : rect.y + 9;
          const outside = labels === 'outside' && !stacked;
          out.push(labelFor(v, lx, ly, outside ? null : c));
        }
      });
    });
  }
  // Axis lines and titles.
  if (showX) out.push(`<line x1="${px(plot.x)}" y1="${px(horizontal ? plot.y + plot.height : zero)}" x2="${px(plot.x + plot.width)}" y2="${px(horizontal ? plot.y + plot.height : zero)}" stroke="${axisColor}" stroke-width="1"/>`);
  if (showY) out.push(`<line x1="${px(horizontal ? zero : plot.x)}" y1="${px(plot.y)}" x2="${px(horizontal ? zero : plot.x)}" y2="${px(plot.y + plot.height)}" stroke="${axisColor}" stroke-width="1"/>`);
  // Axis titles no longer than their axes.
  if (el.x_axis_title) out.push(text(plot.x + plot.width / 2, area.y + area.height - 6, fitLabel(String(el.x_axis_title), area.width, 12), { size: 12, fill: textColor, weight: 600 }));
  if (el.y_axis_title) out.push(text(area.x + 8, plot.y + plot.height / 2, fitLabel(String(el.y_axis_title), area.height, 12), { size: 12, fill: textColor, weight: 600, rotate: -90 }));
  if (legend) out.push(legendHtml(legend, colors, tones.legend));
  return out.join('');
}

function arc(cx, cy, r, r0, a0, a1) {
  const large = a1 - a0 > Math.PI ? 1 : 0;
  const p = (rad, a) => `${px(cx + rad * Math.sin(a))},${px(cy - rad * Math.cos(a))}`;
  if (a1 - a0 >= Math.PI * 2 - 1e-6) {
    const ring = `M${p(r, 0)} A${px(r)},${px(r)} 0 1 1 ${p(r, Math.PI)} A${px(r)},${px(r)} 0 1 1 ${p(r, 0)} Z`;
    return r0 > 0 ? `${ring} M${p(r0, 0)} A${px(r0)},${px(r0)} 0 1 0 ${p(r0, Math.PI)} A${px(r0)},${px(r0)} 0 1 0 ${p(r0, 0)} Z` : ring;
  }
  if (r0 > 0) return `M${p(r, a0)} A${px(r)},${px(r)} 0 ${large} 1 ${p(r, a1)} L${p(r0, a1)} A${px(r0)},${px(r0)} 0 ${large} 0 ${p(r0, a0)} Z`;
  return `M${px(cx)},${px(cy)} L${p(r, a0)} A${px(r)},${px(r)} 0 ${large} 1 ${p(r, a1)} Z`;
}

// A round chart's parts: title, legend and the circle it is drawn in (centre and radius).
function radialLayout(el, w, h, kind) {
  const series = seriesOf(el);
  const cats = categoriesOf(el, series);
  const { plot: area, parts, legend, title } = frame(el, w, h, kind === 'radar' ? series.map((s) => s.name) : cats);
  const cx = area.x + area.width / 2;
  const cy = area.y + area.height / 2;
  const r = Math.max(10, Math.min(area.width, area.height) / 2 - (kind === 'radar' ? 26 : 6));
  const reduced = [];
  // A radar's category labels stand a line apart around its rim: when more than fit, every
  // step-th one is drawn (and its spoke); its markers when the points are far enough apart.
  const spokes = Math.max(3, cats.length);
  const rim = 2 * Math.PI * r;
  const labelStep = kind === 'radar' ? Math.ceil(spokes / Math.max(1, Math.floor(rim / CATEGORY_LINE))) : 1;
  if (labelStep > 1) reduced.push(`only every ${ordinal(labelStep)} of ${cats.length} category labels is drawn`);
  const markers = kind !== 'radar' || rim / spokes >= MARKER_ROOM;
  if (!markers && series.length) reduced.push(`line markers left out: ${cats.length} points are closer than a marker is wide`);
  const round = kind !== 'radar';
  const dataLabels = kind !== 'radar' && dataLabelsShown(el, cats.length, reduced);
  if (round && (series[0]?.values ?? []).some((v) => v < 0)) reduced.push(`negative values have no slice of a ${kind === 'polar_area' ? 'polar area' : kind} chart`);
  reduced.push(...legendReductions(legend, kind === 'radar' ? series.length : cats.length));
  return { kind, width: w, height: h, series, cats, area, parts, legend, title, cx, cy, r, plot: { x: cx - r, y: cy - r, width: 2 * r, height: 2 * r }, labelStep, markers, dataLabels, reduced };
}

function radialChart(el, w, h, kind) {
  const colors = seriesColors(el);
  const tones = chartTextColors(el);
  const textColor = tones.text;
  const { series, cats, parts, legend, cx, cy, r, labelStep, markers, dataLabels } = radialLayout(el, w, h, kind);
  const first = series[0] ?? { name: '', values: [] };
  const out = [...parts];
  if (kind === 'pie' || kind === 'donut') {
    // In parts of the largest slice, so that a total of huge values stays finite.
    const raw = cats.map((_, i) => Math.max(0, first.values[i] ?? 0));
    const biggest = largest(raw) || 1;
    const values = raw.map((v) => v / biggest);
    const total = values.reduce((a, b) => a + b, 0) || 1;
    let a = 0;
    values.forEach((v, i) => {
      const a1 = a + (v / total) * Math.PI * 2;
      // The line between slices only where a slice is wider than it: on thinner ones it would
      // cover the slices in the backdrop's colour.
      const edge = (a1 - a) * r >= 3 ? ` stroke="${tones.backdrop}" stroke-width="1.5"` : '';
      if (v > 0) out.push(`<path d="${arc(cx, cy, r, kind === 'donut' ? r * 0.55 : 0, a, a1)}" fill="${colors[i % colors.length]}"${edge} fill-rule="evenodd"/>`);
      if (dataLabels && v > 0) {
        const mid = (a + a1) / 2;
        const lr = el.data_labels === 'outside' ? r + 14 : kind === 'donut' ? r * 0.78 : r * 0.62;
        out.push(text(cx + lr * Math.sin(mid), cy - lr * Math.cos(mid), `${Math.round((v / total) * 100)}%`, { size: 11, fill: el.data_labels === 'outside' ? textColor : labelOnMark('#FFFFFF', colors[i % colors.length]), weight: 600 }));
      }
      a = a1;
    });
  } else if (kind === 'polar_area') {
    const values = cats.map((_, i) => Math.max(0, first.values[i] ?? 0));
    const max = Math.max(largest(values), 1);
    const step = (Math.PI * 2) / Math.max(1, values.length);
    [0.25, 0.5, 0.75, 1].forEach((f) => out.push(`<circle cx="${px(cx)}" cy="${px(cy)}" r="${px(r * f)}" fill="none" stroke="${color(el.grid_color, '#E5E7EB')}"/>`));
    values.forEach((v, i) => {
      const edge = step * r >= 3 ? ` stroke="${tones.backdrop}"` : '';
      out.push(`<path d="${arc(cx, cy, (r * v) / max, 0, i * step, (i + 1) * step)}" fill="${colors[i % colors.length]}" fill-opacity="0.8"${edge}/>`);
      if (dataLabels) {
        const mid = (i + 0.5) * step;
        out.push(text(cx + ((r * v) / max / 1.6) * Math.sin(mid), cy - ((r * v) / max / 1.6) * Math.cos(mid), formatValue(v), { size: 10, fill: labelOnMark('#FFFFFF', colors[i % colors.length]), weight: 600 }));
      }
    });
  } else {
    const n = Math.max(3, cats.length);
    const max = niceScale(0, Math.max(1, largest(series.map((s) => largest(s.values))))).max;
    const pt = (i, f) => ({ x: cx + r * f * Math.sin((i / n) * Math.PI * 2), y: cy - r * f * Math.cos((i / n) * Math.PI * 2) });
    const grid = color(el.grid_color, '#E5E7EB');
    [0.25, 0.5, 0.75, 1].forEach((f) => out.push(`<polygon points="${Array.from({ length: n }, (_, i) => pt(i, f)).map((p) => `${px(p.x)},${px(p.y)}`).join(' ')}" fill="none" stroke="${grid}"/>`));
    cats.forEach((c, i) => {
      if (i % labelStep !== 0) return;
      const p = pt(i, 1);
      out.push(`<line x1="${px(cx)}" y1="${px(cy)}" x2="${px(p.x)}" y2="${px(p.y)}" stroke="${grid}"/>`);
      const lp = pt(i, 1.12);
      out.push(text(lp.x, lp.y, c, { size: 11, fill: textColor, anchor: Math.abs(lp.x - cx) < 4 ? 'middle' : lp.x > cx ? 'start' : 'end' }));
    });
    series.forEach((s, si) => {
      const c = colors[si % colors.length];
      const pts = cats.map((_, i) => pt(i, Math.max(0, s.values[i] ?? 0) / max));
      out.push(`<polygon points="${pts.map((p) => `${px(p.x)},${px(p.y)}`).join(' ')}" fill="${c}" fill-opacity="0.25" stroke="${c}" stroke-width="2"/>`);
      if (markers) pts.forEach((p) => out.push(`<circle cx="${px(p.x)}" cy="${px(p.y)}" r="3" fill="${c}"/>`));
    });
  }
  if (legend) out.push(legendHtml(legend, colors, tones.legend));
  return out.join('');
}

const AXIS_KINDS = new Set(['bar', 'horizontal_bar', 'line', 'area', 'stacked_bar', 'horizontal_stacked_bar', 'scatter', 'bubble']);
const RADIAL_KINDS = new Set(['pie', 'donut', 'radar', 'polar_area']);
export const CHART_KINDS = [...AXIS_KINDS, ...RADIAL_KINDS];

// The layout of a chart drawn at w x h pixels (null for a kind the renderer does not draw).
export function chartLayout(el, w, h) {
  const kind = el?.chart_type;
  if (AXIS_KINDS.has(kind)) return axisLayout(el, w, h, kind);
  if (RADIAL_KINDS.has(kind)) return radialLayout(el, w, h, kind);
  return null;
}

export function chartSvg(el, w, h) {
  const kind = el.chart_type;
  let body;
  if (AXIS_KINDS.has(kind)) body = axisChart(el, w, h, kind);
  else if (RADIAL_KINDS.has(kind)) body = radialChart(el, w, h, kind);
  else return null;
  const family = chartFontFamily(el);
  const font = esc(family && fontFamily(family) ? `${fontFamily(family)}, ${FALLBACK_FONT}` : FALLBACK_FONT);
  // Chart readers set a native chart's texts without kerning (LibreOffice's 40-character labels
  // came out 2 to 5 px longer than the browser's kerned ones), and the legend's grid is sized
  // by plain advances: the drawing sets them the same way.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${px(w)}" height="${px(h)}" viewBox="0 0 ${px(w)} ${px(h)}" font-family="${font}" style="font-kerning:none">${body}</svg>`;
}

export { num };
