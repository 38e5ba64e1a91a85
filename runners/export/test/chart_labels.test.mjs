// Crowded charts drawn in Chromium: with many categories and many series, every label stays
// inside the chart and no two labels cover each other (measured from the glyph boxes the
// browser lays out, turned labels as the turned boxes they are).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Browser } from '@quorvalen/export-core';
import { chartSvg } from '../src/render/chart.js';
import { tempTree } from './support/run_task.mjs';

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const CATEGORIES_24 = Array.from({ length: 24 }, (_, i) => `${MONTHS[i % 12]} ${2025 + Math.floor(i / 12)}`);
const values = (n, seed) => Array.from({ length: n }, (_, i) => ((i * 37 + seed * 11) % 90) + 10);
const series = (names, n) => names.map((name, s) => ({ name, values: values(n, s) }));
const LONG_SERIES = ['North American wholesale', 'European retail partners', 'Asia Pacific direct', 'Latin America online', 'Middle East distributors', 'Africa field sales'];

// Each case is a chart element filled to its limits, with the size it is drawn at.
const CASES = [
  ['bar, 24 categories, 6 series, legend below', { chart_type: 'bar', categories: CATEGORIES_24, series: series(LONG_SERIES, 24) }, 560, 320],
  ['line, 24 categories, 6 series, legend above', { chart_type: 'line', categories: CATEGORIES_24, series: series(LONG_SERIES, 24), legend_position: 'top' }, 560, 320],
  ['stacked bar, 24 categories, wide', { chart_type: 'stacked_bar', categories: CATEGORIES_24, series: series(LONG_SERIES, 24), x_axis_title: 'Month' }, 1100, 420],
  ['horizontal bar, 24 categories, legend right', { chart_type: 'horizontal_bar', categories: CATEGORIES_24, series: series(LONG_SERIES, 24), legend_position: 'right' }, 560, 260],
  ['pie, 24 slices, legend below', { chart_type: 'pie', categories: CATEGORIES_24, series: series(['Share'], 24) }, 480, 320],
  ['donut, 24 slices, legend left', { chart_type: 'donut', categories: CATEGORIES_24, series: series(['Share'], 24), legend_position: 'left' }, 480, 200],
  ['bar, 5 short categories (labels stay level)', { chart_type: 'bar', categories: ['Q1', 'Q2', 'Q3', 'Q4', 'Q5'], series: series(['A', 'B'], 5) }, 560, 320],
];

// The corners of every text element's own box, carried through its transform to the page.
function textQuads() {
  const svg = document.querySelector('svg');
  const origin = svg.getBoundingClientRect();
  return [...svg.querySelectorAll('text')].map((t) => {
    const b = t.getBBox();
    const m = t.getCTM();
    const corner = (x, y) => ({ x: m.a * x + m.c * y + m.e - origin.x, y: m.b * x + m.d * y + m.f - origin.y });
    return { text: t.textContent, turned: t.hasAttribute('transform'), corners: [corner(b.x, b.y), corner(b.x + b.width, b.y), corner(b.x + b.width, b.y + b.height), corner(b.x, b.y + b.height)] };
  });
}

// Two convex quadrilaterals overlap unless one of their edge normals separates them.
function overlapDepth(a, b) {
  let least = Infinity;
  for (const quad of [a, b]) {
    for (let i = 0; i < 4; i++) {
      const p = quad[i];
      const q = quad[(i + 1) % 4];
      const len = Math.hypot(q.x - p.x, q.y - p.y) || 1;
      const n = { x: (p.y - q.y) / len, y: (q.x - p.x) / len };
      const span = (pts) => pts.map((c) => c.x * n.x + c.y * n.y);
      const sa = span(a);
      const sb = span(b);
      const depth = Math.min(Math.max(...sa), Math.max(...sb)) - Math.max(Math.min(...sa), Math.min(...sb));
      if (depth <= 0) return 0;
      least = Math.min(least, depth);
    }
  }
  return least;
}

describe('crowded charts', () => {
  let dirs;
  let browser;
  before(async () => {
    dirs = tempTree();
    browser = await Browser.launch({ tmpRoot: dirs.temp, pageScripts: true });
  });
  after(async () => {
    await browser?.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  for (const [name, el, w, h] of CASES) {
    it(`${name}: labels inside the chart, none over another`, async () => {
      const page = await browser.tab();
      await page.setContent(`<!doctype html><html><body style="margin:0">${chartSvg(el, w, h)}</body></html>`);
      const quads = await page.evaluate(textQuads);
      assert.ok(quads.length > 0);
      for (const q of quads) {
        for (const c of q.corners) {
          assert.ok(c.x >= -0.5 && c.x <= w + 0.5 && c.y >= -0.5 && c.y <= h + 0.5, `"${q.text}" passes the chart's edge at ${c.x.toFixed(1)},${c.y.toFixed(1)}`);
        }
      }
      // Glyph boxes include the font's line gap: neighbours may touch by a pixel or two.
      for (let i = 0; i < quads.length; i++) {
        for (let j = i + 1; j < quads.length; j++) {
          const depth = overlapDepth(quads[i].corners, quads[j].corners);
          assert.ok(depth <= 2, `"${quads[i].text}" and "${quads[j].text}" overlap by ${depth.toFixed(1)} px`);
        }
      }
      if (name.includes('level')) assert.ok(quads.every((q) => !q.turned), 'short labels are not turned');
      if (el.chart_type === 'pie' || el.chart_type === 'donut') {
        const legend = quads.filter((q) => CATEGORIES_24.some((c) => c.startsWith(q.text.replace('…', ''))) || /^\+\d+ more$/.test(q.text));
        assert.ok(legend.length >= 6, 'the legend shows entries');
      }
    });
  }
});
