// A chart part (c:chartSpace) -> the chart fields of a chart element: its kind, categories,
// series with their cached values, colours, title, legend and data labels.

import { colorChild, readFill, resolveColor } from './theme.js';
import { at, attr, child, children, kids, num, tagOf, textOf } from './xml.js';

const KINDS = ['c:barChart', 'c:bar3DChart', 'c:lineChart', 'c:line3DChart', 'c:areaChart', 'c:area3DChart', 'c:pieChart', 'c:pie3DChart', 'c:doughnutChart', 'c:scatterChart', 'c:radarChart', 'c:bubbleChart', 'c:ofPieChart'];
const LEGEND = { l: 'left', r: 'right', t: 'top', b: 'bottom', tr: 'right' };
const LABEL_POS = { inBase: 'base', ctr: 'mid', inEnd: 'top', outEnd: 'outside', t: 'top', b: 'base', bestFit: 'top' };

// Cached points of a c:strRef / c:numRef / c:strLit / c:numLit, by their idx.
function cachedPoints(ref) {
  if (!ref) return [];
  const cache = child(ref, 'c:strCache') || child(ref, 'c:numCache') || child(ref, 'c:multiLvlStrCache') || (tagOf(ref).endsWith('Lit') ? ref : null);
  if (!cache) return [];
  const count = num(attr(child(cache, 'c:ptCount'), 'val'), 0);
  // Multi-level categories: the first level holds the labels next to the values.
  const pts = children(child(cache, 'c:lvl') || cache, 'c:pt');
  const n = Math.max(count, ...pts.map((p) => num(attr(p, 'idx'), 0) + 1), 0);
  const out = Array(n).fill(null);
  for (const p of pts) out[num(attr(p, 'idx'), 0)] = textOf(child(p, 'c:v'));
  return out;
}

const refOf = (n) => (n ? kids(n).find((c) => /^c:(str|num|multiLvlStr)(Ref|Lit)$/.test(tagOf(c))) || null : null);

function kindOf(node) {
  const t = tagOf(node);
  if (t === 'c:barChart' || t === 'c:bar3DChart') {
    const horizontal = attr(child(node, 'c:barDir'), 'val') === 'bar';
    const grouping = attr(child(node, 'c:grouping'), 'val') || 'clustered';
    const stacked = grouping === 'stacked' || grouping === 'percentStacked';
    return horizontal ? (stacked ? 'horizontal_stacked_bar' : 'horizontal_bar') : stacked ? 'stacked_bar' : 'bar';
  }
  if (t === 'c:lineChart' || t === 'c:line3DChart') return 'line';
  if (t === 'c:areaChart' || t === 'c:area3DChart') return 'area';
  if (t === 'c:pieChart' || t === 'c:pie3DChart' || t === 'c:ofPieChart') return 'pie';
  if (t === 'c:doughnutChart') return 'donut';
  if (t === 'c:scatterChart') return 'scatter';
  if (t === 'c:radarChart') return 'radar';
  if (t === 'c:bubbleChart') return 'bubble';
  return 'bar';
}

const toNum = (v) => {
  const x = Number(v);
  return v !== null && v !== '' && Number.isFinite(x) ? x : 0;
};

function richText(node) {
  if (!node) return null;
  const paras = [];
  const walk = (n) => {
    if (tagOf(n) === 'a:p') paras.push(children(n, 'a:r').map((r) => textOf(child(r, 'a:t'))).join(''));
    else kids(n).forEach(walk);
  };
  walk(node);
  const s = paras.join('\n').trim();
  if (s) return s;
  const v = textOf(at(node, 'c:tx', 'c:strRef', 'c:strCache', 'c:pt', 'c:v'));
  return v || null;
}

export function readChart(chartRoot, ctx) {
  const chart = child(chartRoot, 'c:chart');
  const plot = child(chart, 'c:plotArea');
  const node = kids(plot).find((c) => KINDS.includes(tagOf(c)));
  if (!node) return null;
  const chartType = kindOf(node);
  const xy = chartType === 'scatter' || chartType === 'bubble';
  const sers = children(node, 'c:ser');
  let categories = [];
  const series = [];
  const colors = [];
  sers.forEach((s, i) => {
    const name = textOf(at(s, 'c:tx', 'c:strRef', 'c:strCache', 'c:pt', 'c:v')) || textOf(at(s, 'c:tx', 'c:v')) || `Series ${i + 1}`;
    const cats = cachedPoints(refOf(child(s, xy ? 'c:xVal' : 'c:cat')));
    const vals = cachedPoints(refOf(child(s, xy ? 'c:yVal' : 'c:val')));
    if (cats.length > categories.length) categories = cats.map((c) => (c === null ? '' : c));
    series.push({ name, values: vals.map(toNum) });
    const fill = readFill(child(s, 'c:spPr'), ctx);
    const lineFill = readFill(at(s, 'c:spPr', 'a:ln'), ctx);
    const c = fill && fill !== 'none' ? fill : lineFill && lineFill !== 'none' ? lineFill : null;
    if (c) colors.push(c.color);
    if (i === 0 && (chartType === 'pie' || chartType === 'donut')) {
      const pointColors = children(s, 'c:dPt')
        .sort((a, b) => num(attr(child(a, 'c:idx'), 'val'), 0) - num(attr(child(b, 'c:idx'), 'val'), 0))
        .map((d) => readFill(child(d, 'c:spPr'), ctx))
        .filter((f) => f && f !== 'none')
        .map((f) => f.color);
      if (pointColors.length) colors.splice(0, colors.length, ...pointColors);
    }
  });
  const n = Math.max(categories.length, ...series.map((s) => s.values.length), 0);
  while (categories.length < n) categories.push(`${categories.length + 1}`);
  for (const s of series) while (s.values.length < n) s.values.push(0);
  const out = { chart_type: chartType };
  const autoDeleted = attr(child(chart, 'c:autoTitleDeleted'), 'val') === '1';
  const title = child(chart, 'c:title');
  const titleText = title ? richText(title) : null;
  if (titleText && !autoDeleted) out.title = titleText;
  if (colors.length) out.colors = colors;
  const axes = [...children(plot, 'c:catAx'), ...children(plot, 'c:valAx'), ...children(plot, 'c:dateAx')];
  if (axes.length) {
    const [a, b] = chartType === 'scatter' || chartType === 'bubble' ? [children(plot, 'c:valAx')[0], children(plot, 'c:valAx')[1]] : [child(plot, 'c:catAx') || child(plot, 'c:dateAx'), child(plot, 'c:valAx')];
    const horizontal = chartType.startsWith('horizontal');
    const [xAx, yAx] = horizontal ? [b, a] : [a, b];
    if (xAx) out.x_axis = attr(child(xAx, 'c:delete'), 'val') !== '1';
    if (yAx) out.y_axis = attr(child(yAx, 'c:delete'), 'val') !== '1';
    const xt = xAx && child(xAx, 'c:title') ? richText(child(xAx, 'c:title')) : null;
    const yt = yAx && child(yAx, 'c:title') ? richText(child(yAx, 'c:title')) : null;
    if (xt) out.x_axis_title = xt;
    if (yt) out.y_axis_title = yt;
    if (yAx) out.y_axis_grid = !!child(yAx, 'c:majorGridlines');
    if (xAx) out.x_axis_grid = !!child(xAx, 'c:majorGridlines');
    const tx = xAx ? resolveColor(colorChild(at(xAx, 'c:txPr', 'a:p', 'a:pPr', 'a:defRPr', 'a:solidFill')), ctx) : null;
    if (tx) out.axis_color = tx.color;
  }
  out.categories = categories;
  out.series = chartType === 'pie' || chartType === 'donut' ? series.slice(0, 1) : series;
  const dl = child(node, 'c:dLbls') || at(sers[0], 'c:dLbls');
  if (dl && attr(child(dl, 'c:showVal'), 'val') === '1') out.data_labels = LABEL_POS[attr(child(dl, 'c:dLblPos'), 'val')] || 'top';
  const legend = child(chart, 'c:legend');
  out.legend = !!legend;
  if (legend) out.legend_position = LEGEND[attr(child(legend, 'c:legendPos'), 'val')] || 'right';
  return out;
}
