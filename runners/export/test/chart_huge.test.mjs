// Charts whose data cannot be drawn as given still export: a series of 30,000 categories, one
// chart of thousands of series, empty series, values that are no numbers or near the largest
// double, negative slices and names thousands of characters long. PDF and PPTX both finish,
// the PDF's pages render, the task's warnings say what the drawing left out, and the PPTX's
// native chart keeps every value while drawing only the labels the PDF draws.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import JSZip from 'jszip';

import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { readPng } from './support/png_pixels.mjs';
import { runTaskFile, tempTree } from './support/run_task.mjs';
import { pdfWordsWithBaselines } from './pptx_tools.mjs';

const HUGE = 30000;
const hugeCats = Array.from({ length: HUGE }, (_, i) => `Day ${i + 1}`);
const wave = (n, seed) => Array.from({ length: n }, (_, i) => 50 + 40 * Math.sin((i + seed * 500) / 900));
const LONG = 'Quarterly revenue of the northern wholesale region '.repeat(100);

// [what, chart fields, what the warnings must say (null: nothing about this chart)]
const CHARTS = [
  ['bar of 30,000 categories', { chart_type: 'bar', categories: hugeCats, series: [{ name: 'Visits', values: wave(HUGE, 0) }, { name: 'Orders', values: wave(HUGE, 1) }], data_labels: 'top' }, [/every \d+th of 30000 category labels/, /value labels left out: 60000 values/, /thinner than a pixel/]],
  ['radar of 30,000 categories', { chart_type: 'radar', categories: hugeCats, series: [{ name: 'Reach', values: wave(HUGE, 2) }] }, [/every \d+th of 30000 category labels/, /line markers left out/]],
  ['line of 30,000 points', { chart_type: 'line', categories: hugeCats, series: [{ name: 'Load', values: wave(HUGE, 3) }] }, [/every \d+th of 30000 category labels/, /line markers left out/]],
  ['horizontal bar of 30,000 categories', { chart_type: 'horizontal_stacked_bar', categories: hugeCats, series: [{ name: 'A', values: wave(HUGE, 4) }, { name: 'B', values: wave(HUGE, 5) }] }, [/every \d+th of 30000 category labels/, /thinner than a pixel/]],
  ['pie of 30,000 slices', { chart_type: 'pie', categories: hugeCats, series: [{ name: 'Share', values: wave(HUGE, 6) }], data_labels: 'mid' }, [/value labels left out: 30000 values/, /legend shows \d+ of 30000 entries/]],
  ['bar of 3,000 series', { chart_type: 'bar', categories: ['2024', '2025'], series: Array.from({ length: 3000 }, (_, i) => ({ name: `Store ${i + 1}`, values: [i % 50, (i * 7) % 50] })) }, [/legend shows \d+ of 3000 entries/]],
  ['empty series', { chart_type: 'bar', categories: [], series: [] }, null],
  ['no series at all', { chart_type: 'line', categories: ['a', 'b'], series: null }, null],
  ['series of no numbers', { chart_type: 'line', categories: ['a', 'b', 'c', 'd', 'e'], series: [{ name: 'Odd', values: [NaN, null, '12', 'x', {}] }, { name: 'Gap', values: 'none' }] }, null],
  ['values near the largest double', { chart_type: 'stacked_bar', categories: ['a', 'b', 'c'], series: [{ name: 'Big', values: [1e308, -1e308, 1e308] }, { name: 'Bigger', values: [1e308, 1e308, -1e308] }], data_labels: 'mid' }, [/values beyond .* are drawn at the end of the value axis/]],
  ['pie of huge values', { chart_type: 'donut', categories: ['a', 'b'], series: [{ name: 'Big', values: [1e308, 1e308] }], data_labels: 'mid' }, null],
  ['pie of negative values', { chart_type: 'pie', categories: ['Loss', 'Gain', 'Even'], series: [{ name: 'Result', values: [-40, 25, -5] }] }, [/negative values have no slice/]],
  ['names thousands of characters long', { chart_type: 'bar', title: LONG, categories: [LONG, 'Short'], series: [{ name: LONG, values: [3, 4] }, { name: 'Other', values: [1, 2] }], legend_position: 'right', x_axis_title: LONG, y_axis_title: LONG }, [/category labels too long for the chart are cut short/, /the title is cut short/]],
];

const chartElement = (fields, i) => ({ type: 'chart', name: `chart${i + 1}`, position: { x: 64, y: 120 }, size: { width: 1100, height: 560 }, ...fields });
const trees = CHARTS.map(([, fields], i) => ({ id: `huge-${i}`, components: [{ id: 'body', position: { x: 0, y: 0 }, elements: [chartElement(fields, i)] }] }));

describe('charts of huge, empty and broken series export', () => {
  let dirs;
  let api;
  let pdf;
  let pptx;
  const id = 'c4a27000-0000-4000-8000-00000000a0e5';
  before(async () => {
    dirs = tempTree('qv-chart-huge-');
    api = await startFakeApi({ deck: deckRecord(id, trees), cookie: 'session=huge' });
    const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${id}`, format, title: `huge-${format}`, fastapiUrl: api.origin, cookieHeader: 'session=huge' }, dirs);
    [pdf, pptx] = await Promise.all([exportAs('pdf'), exportAs('pptx')]);
  });
  after(async () => {
    await api?.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  it('writes both files and says what each crowded chart left out', () => {
    for (const res of [pdf, pptx]) {
      assert.equal(res.status, 0, res.stderr);
      assert.ok(fs.existsSync(res.response.path), res.response.path);
      const warnings = res.response.warnings;
      CHARTS.forEach(([what, , expected], i) => {
        const own = warnings.filter((w) => w.startsWith(`chart chart${i + 1}:`));
        if (!expected) assert.deepEqual(own, [], what);
        for (const re of expected ?? []) assert.ok(own.some((w) => re.test(w)), `${what}: ${re} in ${JSON.stringify(own)}`);
      });
    }
  });

  it('renders every PDF page, each chart drawing something or its empty frame', () => {
    const out = fs.mkdtempSync(path.join(dirs.temp, 'pages-'));
    execFileSync('pdftoppm', ['-png', '-r', '24', pdf.response.path, path.join(out, 'p')]);
    const pages = fs.readdirSync(out).filter((f) => f.endsWith('.png')).sort();
    assert.equal(pages.length, CHARTS.length);
    // The charts of data draw marks: their pages are not blank.
    const inked = pages.map((f) => {
      const png = readPng(path.join(out, f));
      let dark = 0;
      for (let i = 0; i < png.pixels.length; i += 4) if (png.pixels[i] + png.pixels[i + 1] + png.pixels[i + 2] < 600) dark++;
      return dark;
    });
    CHARTS.forEach(([what], i) => {
      if (i < 6) assert.ok(inked[i] > 200, `${what}: ${inked[i]} inked pixels`);
    });
  });

  it('draws only a bounded number of words for each crowded chart', () => {
    const pages = pdfWordsWithBaselines(pdf.response.path);
    CHARTS.forEach(([what], i) => assert.ok(pages[i].words.length < 400, `${what}: ${pages[i].words.length} words`));
    // Every labelled day of the bar chart is one the thinning keeps.
    const days = pages[0].words.map((w) => /^Day ?(\d+)$/.exec(w.text)).filter(Boolean).map((m) => Number(m[1]));
    assert.ok(days.length > 10, `${days.length} day labels`);
    const step = days[1] - days[0];
    assert.ok(step > 1 && days.every((d, k) => d === 1 + k * step), JSON.stringify(days.slice(0, 10)));
  });

  it('keeps every value in the native charts and skips their labels as the PDF does', async () => {
    const zip = await JSZip.loadAsync(fs.readFileSync(pptx.response.path));
    const parts = Object.keys(zip.files).filter((n) => /^ppt\/charts\/chart\d+\.xml$/.test(n)).sort((a, b) => Number(/(\d+)\.xml/.exec(a)[1]) - Number(/(\d+)\.xml/.exec(b)[1]));
    assert.equal(parts.length, CHARTS.length);
    const xml = await zip.file(parts[0]).async('string');
    assert.ok(xml.includes(`<c:ptCount val="${HUGE}"/>`), 'all 30,000 categories in the bar chart');
    assert.match(xml, /<c:tickLblSkip val="\d+"\/>/);
    assert.doesNotMatch(xml, /<c:showVal val="1"\/>/, 'no value labels on 60,000 bars');
    const radar = await zip.file(parts[1]).async('string');
    assert.match(radar, /<c:symbol val="none"\/>/);
    assert.match(radar, /<c:tickLblSkip val="\d+"\/>/);
  });
});
