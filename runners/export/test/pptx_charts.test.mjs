// Native charts of the PPTX laid out as the renderer lays out its SVG charts: the plot area's
// inner rectangle, the value scale and its step, the turn of the category labels and the
// legend's box all come from the renderer's chart layout, the chart part keeps the element
// order of the file format, and LibreOffice draws the charts' texts where the PDF has them.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import JSZip from 'jszip';

import { writePptx } from '../src/pptx_export/index.js';
import { chartLayout } from '../src/render/chart.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWordsWithBaselines, tmpDir } from './pptx_tools.mjs';

const BOX = { x: 64, y: 144, width: 736, height: 520 };
// Wider than their bands, so they turn; short enough that turned they stay inside the chart.
const TURNING = Array.from({ length: 12 }, (_, i) => `Segment 2024 ${String.fromCharCode(65 + i)}`);

// One chart per kind the element model has, each with what its kind shows: level and turned
// category labels, one and several series, a title, legends on every side, data labels.
const CHARTS = [
  ['bar', { categories: ['Q1', 'Q2', 'Q3', 'Q4'], series: [{ name: 'North', values: [12, 19, 7, 15] }, { name: 'South', values: [8, 11, 14, 9] }] }],
  ['bar', { categories: TURNING, series: [{ name: 'Units', values: [5, 9, 4, 12, 7, 3, 8, 10, 6, 2, 11, 9] }], legend: false }],
  ['horizontal_bar', { categories: ['Alpha regional wholesale partners', 'Beta', 'Gamma'], series: [{ name: 'Sales', values: [30, 45, 12] }], legend: false }],
  ['stacked_bar', { categories: ['East', 'West', 'North'], series: [{ name: 'A', values: [5, 6, 7] }, { name: 'B', values: [3, 2, 4] }], data_labels: 'mid' }],
  ['line', { categories: ['Jan', 'Feb', 'Mar', 'Apr', 'May'], series: [{ name: 'Visits', values: [120, 180, 150, 210, 260] }], title: 'Monthly visits' }],
  ['area', { categories: ['2021', '2022', '2023'], series: [{ name: 'Revenue', values: [3.5, 4.2, 6.1] }, { name: 'Cost', values: [2, 2.5, 3] }], legend_position: 'top' }],
  ['scatter', { categories: ['1', '2', '3', '4'], series: [{ name: 'Trial', values: [5, 9, 4, 12] }] }],
  ['pie', { categories: ['Direct', 'Partner', 'Online'], series: [{ name: 'Share', values: [50, 30, 20] }] }],
  ['donut', { categories: ['Yes', 'No'], series: [{ name: 'Votes', values: [70, 30] }], legend_position: 'right' }],
];

const chartElement = (kind, extra) => ({ type: 'chart', position: { x: BOX.x, y: BOX.y }, size: { width: BOX.width, height: BOX.height }, chart_type: kind, text_color: '#475569', axis_color: '#CBD5E1', grid_color: '#CBD5E1', y_axis_grid: true, ...extra });
const slideTree = (el, i) => ({ id: `chart-${i}`, components: [{ id: 'body', position: { x: 0, y: 0 }, elements: [el] }] });
const trees = CHARTS.map(([kind, extra], i) => slideTree(chartElement(kind, extra), i));

// The schema's order of the children that pptxgenjs and the mending write.
const ORDER = {
  chartSpace: ['date1904', 'lang', 'roundedCorners', 'AlternateContent', 'style', 'clrMapOvr', 'pivotSource', 'protection', 'chart', 'spPr', 'txPr', 'externalData', 'printSettings', 'userShapes', 'extLst'],
  chart: ['title', 'autoTitleDeleted', 'pivotFmts', 'view3D', 'floor', 'sideWall', 'backWall', 'plotArea', 'legend', 'plotVisOnly', 'dispBlanksAs', 'showDLblsOverMax', 'extLst'],
  legend: ['legendPos', 'legendEntry', 'layout', 'overlay', 'spPr', 'txPr', 'extLst'],
  manualLayout: ['layoutTarget', 'xMode', 'yMode', 'wMode', 'hMode', 'x', 'y', 'w', 'h', 'extLst'],
  scaling: ['logBase', 'orientation', 'max', 'min', 'extLst'],
};

// The names of an element's direct children (the first element of that name in `xml`).
function childNames(xml, name) {
  const open = new RegExp(`<c:${name}(?:\\s[^>]*)?>`).exec(xml);
  if (!open) return null;
  const names = [];
  let depth = 0;
  const re = /<(\/?)(?:c|mc):([A-Za-z0-9]+)[^>]*?(\/?)>/g;
  re.lastIndex = open.index + open[0].length;
  for (let m = re.exec(xml); m; m = re.exec(xml)) {
    if (m[1]) {
      if (depth === 0) break;
      depth--;
    } else {
      if (depth === 0) names.push(m[2]);
      if (!m[3]) depth++;
    }
  }
  return names;
}

const inOrder = (names, order) => names.every((n, i) => i === 0 || order.indexOf(names[i - 1]) <= order.indexOf(n));
const val = (xml, tag) => {
  const m = new RegExp(`<c:${tag} val="([^"]+)"`).exec(xml);
  return m ? Number(m[1]) : null;
};

describe('native charts in the PPTX', () => {
  let parts;
  before(async () => {
    const dir = tmpDir('qv-charts-');
    const file = await writePptx({ title: 'Charts', slides: trees.map((layout) => ({ layout })) }, `${dir}/charts.pptx`);
    const zip = await JSZip.loadAsync(fs.readFileSync(file));
    parts = [];
    for (let i = 1; i <= trees.length; i++) {
      const rels = await zip.file(`ppt/slides/_rels/slide${i}.xml.rels`).async('string');
      const target = /Target="(?:\.\.|\/ppt)\/charts\/(chart\d+\.xml)"/.exec(rels)[1];
      parts.push(await zip.file(`ppt/charts/${target}`).async('string'));
    }
  });

  it('keeps the element order of the file format in every chart part', () => {
    parts.forEach((xml, i) => {
      for (const [name, order] of Object.entries(ORDER)) {
        const names = childNames(xml, name);
        if (names) assert.ok(inOrder(names, order), `chart ${i + 1} (${CHARTS[i][0]}) <c:${name}>: ${names.join(', ')}`);
      }
    });
  });

  it('sets the plot area, value scale, label turn and legend box from the renderer\'s layout', () => {
    parts.forEach((xml, i) => {
      const [kind, extra] = CHARTS[i];
      const layout = chartLayout(chartElement(kind, extra), BOX.width, BOX.height);
      const label = `chart ${i + 1} (${kind})`;
      const plot = /<c:plotArea>\s*<c:layout>(.*?)<\/c:layout>/s.exec(xml)?.[1] ?? '';
      assert.match(plot, /<c:layoutTarget val="inner"/, label);
      const near = (got, want, what) => assert.ok(Math.abs(got - want) < 1e-3, `${label} ${what}: ${got} against ${want}`);
      near(val(plot, 'x'), layout.plot.x / BOX.width, 'plot x');
      near(val(plot, 'y'), layout.plot.y / BOX.height, 'plot y');
      near(val(plot, 'w'), layout.plot.width / BOX.width, 'plot width');
      near(val(plot, 'h'), layout.plot.height / BOX.height, 'plot height');
      if (layout.scale) {
        const axis = /<c:valAx>.*?<\/c:valAx>/gs;
        const value = kind === 'scatter' ? [...xml.matchAll(axis)].map((m) => m[0]).find((a) => /<c:axPos val="l"/.test(a)) : axis.exec(xml)[0];
        assert.deepEqual([val(value, 'min'), val(value, 'max'), val(value, 'majorUnit')], [layout.scale.min, layout.scale.max, layout.scale.step], `${label} value scale`);
        const cat = /<c:catAx>.*?<\/c:catAx>/s.exec(xml)?.[0];
        if (cat) assert.equal(/<a:bodyPr rot="-2700000"/.test(cat), layout.categories.turned, `${label} category labels turned as the renderer turns them`);
      }
      const legend = /<c:legend>.*?<\/c:legend>/s.exec(xml)?.[0];
      assert.equal(Boolean(legend), Boolean(layout.legend), `${label} legend shown as the renderer shows it`);
      if (legend) near(val(legend, 'y'), layout.legend.box.y / BOX.height, 'legend y');
    });
  });

  // Long category and series names are drawn in full on both sides, so the chart states the
  // plot's and the legend's places even then; only a legend the renderer has to end in
  // "+N more" (its entries would not fit) leaves both to the reader, which drops entries its
  // own way.
  it('states the plot and legend places for long names, and leaves them to the reader when the legend overflows', async () => {
    const names = Array.from({ length: 12 }, (_, i) => `Customers market planning results quality ${i + 1}`);
    const partOf = async (el) => {
      const dir = tmpDir('qv-charts-long-');
      const zip = await JSZip.loadAsync(fs.readFileSync(await writePptx({ slides: [{ layout: slideTree(el, 0) }] }, `${dir}/long.pptx`)));
      return zip.file(Object.keys(zip.files).find((n) => /^ppt\/charts\/chart\d+\.xml$/.test(n))).async('string');
    };
    const long = chartElement('bar', { categories: names, series: names.map((name, s) => ({ name, values: names.map((_, i) => ((i + s) % 9) + 1) })), legend: true });
    const layout = chartLayout(long, BOX.width, BOX.height);
    assert.deepEqual(layout.categories.labels, names, 'category labels in full');
    assert.deepEqual(layout.legend.layout.rows.flat().map((it) => it.label), names, 'legend names in full');
    const xml = await partOf(long);
    assert.match(xml, /<c:plotArea>\s*<c:layout>\s*<c:manualLayout>/);
    assert.match(/<c:legend>.*?<\/c:legend>/s.exec(xml)[0], /<c:manualLayout>/);
    const many = Array.from({ length: 60 }, (_, i) => `Customers market planning results quality ${i + 1}`);
    const crowded = chartElement('bar', { categories: ['Q1', 'Q2'], series: many.map((name, s) => ({ name, values: [s + 1, s + 2] })), legend: true });
    assert.ok(chartLayout(crowded, BOX.width, BOX.height).legend.layout.rows.flat().some((it) => it.index === -1), 'the renderer ends the legend in "+N more"');
    const crowdedXml = await partOf(crowded);
    assert.match(crowdedXml, /<c:plotArea><c:layout\/>/);
    assert.doesNotMatch(/<c:legend>.*?<\/c:legend>/s.exec(crowdedXml)[0], /<c:manualLayout>/);
    assert.match(crowdedXml, /<c:max val="\d+"\/>/, 'the value scale is still the renderer\'s');
  });

  it('fills areas translucent, as the renderer does, and other series opaque', () => {
    parts.forEach((xml, i) => {
      const fills = [...xml.matchAll(/<c:ser>.*?<c:spPr>\s*<a:solidFill>(.*?)<\/a:solidFill>/gs)].map((m) => m[1]);
      assert.ok(fills.length > 0, `chart ${i + 1} series fills`);
      for (const f of fills) assert.equal(/<a:alpha val="35000"\/>/.test(f), CHARTS[i][0] === 'area', `chart ${i + 1} (${CHARTS[i][0]}): ${f}`);
    });
  });

  it('labels pie slices with their shares', () => {
    const el = chartElement('pie', { ...CHARTS[7][1], data_labels: 'mid' });
    return (async () => {
      const dir = tmpDir('qv-charts-pie-');
      const zip = await JSZip.loadAsync(fs.readFileSync(await writePptx({ slides: [{ layout: slideTree(el, 0) }] }, `${dir}/pie.pptx`)));
      const xml = await zip.file(Object.keys(zip.files).find((n) => /^ppt\/charts\/chart\d+\.xml$/.test(n))).async('string');
      const labels = /<c:dLbls>.*?<\/c:dLbls>/s.exec(xml)[0];
      assert.match(labels, /<c:showVal val="0"\/>.*<c:showPercent val="1"\/>/s);
    })();
  });
});

// The PDF's chart texts against LibreOffice's drawing of the PPTX: every word of the PDF found
// with the same text within 4 px, by its start and baseline as the export fidelity test reads
// them: value ticks, category labels (level, turned and beside horizontal bars, which both list
// from the top), data labels, legends on every side and titles. A turned label is one word,
// placed by its first glyph. The test charts name no face, so both sides draw DejaVu Sans.
describe('charts drawn by LibreOffice where the PDF draws them', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, () => {
  let dirs;
  before(() => {
    dirs = tempTree('qv-chart-places-');
  });
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  it('puts every chart text in place: ticks, category labels, data labels, legends and titles', async () => {
    const id = 'c4a27000-0000-4000-8000-000000000001';
    const api = await startFakeApi({ deck: deckRecord(id, trees), cookie: 'session=charts' });
    try {
      const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${id}`, format, title: `charts-${format}`, fastapiUrl: api.origin, cookieHeader: 'session=charts' }, dirs);
      const [pdf, pptx] = await Promise.all([exportAs('pdf'), exportAs('pptx')]);
      assert.equal(pdf.status, 0, pdf.stderr);
      assert.equal(pptx.status, 0, pptx.stderr);
      const want = pdfWordsWithBaselines(pdf.response.path);
      const got = pdfWordsWithBaselines(convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-chart-draw-')));
      assert.equal(got.length, want.length);
      const far = [];
      let total = 0;
      let turned = 0;
      want.forEach((page, p) => {
        const pool = [...got[p].words];
        for (const w of page.words) {
          total++;
          if (w.turned) turned++;
          let best = -1;
          let bestD = Infinity;
          pool.forEach((g, k) => {
            if (!g || g.text !== w.text) return;
            const down = w.base !== undefined && g.base !== undefined ? g.base - w.base : g.y0 - w.y0;
            const d = Math.max(Math.abs(g.x0 - w.x0), Math.abs(down)) / 0.75;
            if (d < bestD) [best, bestD] = [k, d];
          });
          if (best >= 0 && bestD <= 4) pool[best] = null;
          else far.push(`slide ${p + 1} (${CHARTS[p][0]}) "${w.text}" ${best >= 0 ? `${bestD.toFixed(1)} px off` : 'missing'}`);
        }
      });
      assert.ok(total > 80, `${total} chart words compared`);
      assert.ok(turned >= TURNING.length, `${turned} turned labels compared`);
      assert.deepEqual(far, []);
    } finally {
      await api.close();
    }
  });
});
