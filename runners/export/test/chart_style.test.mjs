// Chart texts readable on what lies behind the chart, in the deck's font, and one colour per
// series: the same rule in the PDF drawing and in the native PPTX chart.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import JSZip from 'jszip';

import { chartSvg } from '../src/render/chart.js';
import { contrastRatio, NEAR_BLACK, NEAR_WHITE, readableText } from '../src/render/contrast.js';
import { prepareSlideTree } from '../src/render/slide_style.js';
import { writePptx } from '../src/pptx_export/index.js';
import { tmpDir } from './pptx_tools.mjs';

// The templates' own charts: faint axis and grid colours, a muted text colour.
const GENERAL = { chart_type: 'bar', colors: ['#2563EB', '#0EA5E9', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6'], text_color: '#475569', legend_color: '#475569', axis_color: '#CBD5E1', grid_color: '#CBD5E1', legend: true, x_axis: true, y_axis: true, y_axis_grid: true };
const MIDNIGHT = { ...GENERAL, colors: ['#22D3EE', '#A78BFA', '#34D399'], text_color: '#334155', legend_color: '#334155', axis_color: '#334155', grid_color: '#334155' };
const DATA = { categories: ['Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug'], series: [{ name: 'Hives', values: [3, 5, 8, 9, 7, 4] }] };
const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });

test('readable text: the colour asked for when it passes 4.5:1, else the nearer of near-black and near-white', () => {
  const cases = [
    ['#475569', '#FFFFFF', '#475569'],
    ['#CBD5E1', '#FFFFFF', NEAR_BLACK],
    ['#334155', '#0B1120', NEAR_WHITE],
    ['#F8FAFC', '#0B1120', '#F8FAFC'],
    ['not a colour', '#0B1120', NEAR_WHITE],
    ['#999999', 'not a colour', NEAR_BLACK], // an unreadable background counts as white
    ['#808080', '#767676', '#000000'], // mid grey: neither near colour passes, black does
  ];
  for (const [text, bg, want] of cases) {
    const got = readableText(text, bg);
    assert.equal(got, want, `${text} on ${bg}`);
    assert.ok(contrastRatio(got, rgbOrWhite(bg)) >= 4.5, `${got} on ${bg} reads`);
  }
});
const rgbOrWhite = (c) => (/^#[0-9a-f]{6}$/i.test(c) ? c : '#FFFFFF');

// Every text of a drawn chart, with the colour it is painted in.
const svgTexts = (svg) => [...svg.matchAll(/<text [^>]*fill="([^"]+)"[^>]*>([^<]*)<\/text>/g)].map((m) => ({ fill: m[1], text: m[2] }));

test('PDF charts: ticks, categories, legend and labels read on the slide behind them, in the deck font', () => {
  for (const [name, chart, backdrop] of [['General on white', GENERAL, '#FFFFFF'], ['Midnight on navy', MIDNIGHT, '#0B1120']]) {
    const slide = { background: backdrop, components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [{ type: 'text', ...at(40, 20, 600, 60), runs: [{ text: 'Season' }], font: { family: 'Inter' } }, { type: 'chart', ...at(40, 100, 720, 480), ...chart, ...DATA, data_labels: 'outside', name: 'c', decorative: false }] }] };
    const el = prepareSlideTree(slide).components[0].elements[1];
    assert.equal(el._backdrop, backdrop);
    const svg = chartSvg(el, 720, 480);
    assert.match(svg, /^<svg [^>]*font-family="&#39;Inter&#39;, /, `${name}: the slide's font`);
    const texts = svgTexts(svg);
    for (const label of ['Mar', 'Aug', '0', 'Hives', '9']) assert.ok(texts.some((t) => t.text === label), `${name}: "${label}" drawn`);
    for (const t of texts) assert.ok(contrastRatio(t.fill, backdrop) >= 4.5, `${name}: "${t.text}" in ${t.fill} reads on ${backdrop}`);
    // One series: every bar in the first colour, as the legend's swatch.
    const bars = [...svg.matchAll(/<rect [^>]*width="[\d.]+" height="[\d.]+" fill="([^"]+)"\/>/g)].map((m) => m[1]);
    assert.deepEqual([...new Set(bars)], [chart.colors[0]]);
  }
});

test('the backdrop of a chart is the fill drawn under it, else the slide', () => {
  const chart = { type: 'chart', ...at(20, 20, 300, 200), ...GENERAL, ...DATA, name: 'c', decorative: false };
  const slide = {
    background: '#FAF8F3',
    components: [
      { id: 'card', position: { x: 600, y: 100 }, elements: [{ type: 'container', ...at(0, 0, 400, 300), fill: { color: '#1E293B' }, child: { ...chart, position: { x: 20, y: 20 } } }] },
      { id: 'faint', position: { x: 0, y: 400 }, elements: [{ type: 'vector', points: [{ x: 0, y: 0 }, { x: 500, y: 0 }, { x: 500, y: 300 }, { x: 0, y: 300 }], closed: true, fill: { color: '#000000', opacity: 0.2 } }, { ...chart }] },
      { id: 'panel', position: { x: 0, y: 0 }, elements: [{ type: 'vector', points: [{ x: 0, y: 0 }, { x: 500, y: 0 }, { x: 500, y: 300 }, { x: 0, y: 300 }], closed: true, fill: { color: '#0B1120' } }, { ...chart }] },
    ],
  };
  const out = prepareSlideTree(slide);
  assert.equal(out.components[0].elements[0].child._backdrop, '#1E293B', 'inside a filled card');
  assert.equal(out.components[1].elements[1]._backdrop, '#FAF8F3', 'a faint shape is looked through');
  assert.equal(out.components[2].elements[1]._backdrop, '#0B1120', 'on a closed filled shape');
  assert.equal(slide.components[2].elements[1]._backdrop, undefined, 'the stored tree is not changed');
});

async function chartParts(elements, background = '#FFFFFF') {
  const out = path.join(tmpDir('qv-chart-'), 'deck.pptx');
  const layout = prepareSlideTree({ background, components: [{ id: 'c', position: { x: 0, y: 0 }, elements: elements.map((e, i) => ({ type: 'chart', ...at(40 + i * 10, 40, 600, 400), name: `c${i}`, decorative: false, ...e })) }] });
  await writePptx({ slides: [{ layout }] }, out);
  const zip = await JSZip.loadAsync(fs.readFileSync(out));
  const names = Object.keys(zip.files).filter((n) => /^ppt\/charts\/chart\d+\.xml$/.test(n)).sort((a, b) => Number(/(\d+)\.xml/.exec(a)[1]) - Number(/(\d+)\.xml/.exec(b)[1]));
  return Promise.all(names.map((n) => zip.file(n).async('string')));
}

// The colour of every axis's tick labels (<c:txPr> of c:catAx and c:valAx).
const tickColors = (xml) => [...xml.matchAll(/<c:(?:catAx|valAx)>.*?<\/c:(?:catAx|valAx)>/gs)].map((m) => /<c:txPr>.*?<a:srgbClr val="([0-9A-F]{6})"/s.exec(m[0])?.[1]);

test('PPTX charts: one colour per series, per slice for pies; ticks and legend readable, in the deck font', async () => {
  const two = { categories: DATA.categories, series: [DATA.series[0], { name: 'Swarms', values: [1, 2, 1, 3, 2, 1] }] };
  const [oneSeries, twoSeries, pie] = await chartParts([
    { ...GENERAL, ...DATA },
    { ...GENERAL, ...two },
    { ...GENERAL, ...DATA, chart_type: 'pie' },
  ]);
  const [dark] = await chartParts([{ ...MIDNIGHT, ...DATA, data_labels: 'top' }], '#0B1120');
  assert.doesNotMatch(oneSeries, /<c:dPt>/, 'a one-series bar chart is not coloured point by point');
  assert.match(oneSeries, /<c:ser>.*<c:spPr><a:solidFill><a:srgbClr val="2563EB"/s);
  const seriesFills = [...twoSeries.matchAll(/<c:ser>.*?<c:spPr><a:solidFill><a:srgbClr val="([0-9A-F]{6})"/gs)].map((m) => m[1]);
  assert.deepEqual(seriesFills, ['2563EB', '0EA5E9']);
  assert.equal((pie.match(/<c:dPt>/g) || []).length, 6, 'a pie keeps a colour per slice');
  for (const [xml, bg] of [[oneSeries, '#FFFFFF'], [dark, '#0B1120']]) {
    const ticks = tickColors(xml);
    assert.equal(ticks.length, 2);
    for (const c of ticks) assert.ok(contrastRatio(`#${c}`, bg) >= 4.5, `tick labels #${c} read on ${bg}`);
    const legend = /<c:legend>.*?<a:srgbClr val="([0-9A-F]{6})"/s.exec(xml)[1];
    assert.ok(contrastRatio(`#${legend}`, bg) >= 4.5, `legend #${legend} reads on ${bg}`);
  }
  // Labels on the first bar read against the bar.
  const label = /<c:dLbls>.*?<a:srgbClr val="([0-9A-F]{6})"/s.exec(dark)[1];
  assert.ok(contrastRatio(`#${label}`, '#22D3EE') >= 4.5);
});

test('PPTX chart text takes the slide font', async () => {
  const out = path.join(tmpDir('qv-chart-font-'), 'deck.pptx');
  const layout = prepareSlideTree({ components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [{ type: 'text', ...at(0, 0, 400, 40), runs: [{ text: 'Honey yields by month' }], font: { family: 'Space Grotesk' } }, { type: 'chart', ...at(0, 60, 600, 400), ...GENERAL, ...DATA, name: 'c', decorative: false }] }] });
  await writePptx({ slides: [{ layout }] }, out);
  const zip = await JSZip.loadAsync(fs.readFileSync(out));
  const chart = await zip.file(Object.keys(zip.files).find((n) => /^ppt\/charts\/chart\d+\.xml$/.test(n))).async('string');
  const faces = [...chart.matchAll(/<a:latin typeface="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(faces.length >= 3, 'axes and legend name a face');
  assert.deepEqual([...new Set(faces)], ['Space Grotesk']);
});

test('charts with empty, huge or broken data still draw and write', async () => {
  const huge = { categories: Array.from({ length: 1000 }, (_, i) => `c${i}`), series: Array.from({ length: 8 }, (_, s) => ({ name: `s${s}`, values: Array.from({ length: 1000 }, (_, i) => (i * (s + 1)) % 97) })) };
  const cases = [
    { chart_type: 'bar', series: [] },
    { chart_type: 'line', categories: [], series: [{ name: 'x', values: [] }] },
    { chart_type: 'pie', series: [{ name: 'x', values: [0, 0] }], colors: ['nope', '#12'] },
    { chart_type: 'bar', ...huge, text_color: 'url(javascript:alert(1))' },
    { chart_type: 'radar', series: [{ name: 'x', values: [1e308, -1e308, NaN] }] },
    { chart_type: 'no-such-kind', series: [{ name: 'x', values: [1] }] },
  ];
  for (const c of cases) {
    const svg = chartSvg(prepareSlideTree({ components: [{ id: 'c', elements: [{ type: 'chart', ...at(0, 0, 400, 300), ...c }] }] }).components[0].elements[0], 400, 300);
    if (c.chart_type !== 'no-such-kind') assert.match(svg, /^<svg /, c.chart_type);
  }
  const parts = await chartParts(cases);
  assert.equal(parts.length, cases.length);
});
