// Slides of the built-in templates are sized to their content before they are drawn: a short
// list grows its type into its box, cards of a short row widen and grow into their
// band, and nothing grows past its box or the template's type scale. Trees that do not ask for
// it (an imported deck's slides) are drawn exactly as they are.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fallbackLines } from '../src/pptx_export/autofit.js';
import { walkLayout } from '../src/pptx_export/layout_walk.js';
import { sizeTreeToContent } from '../src/render/content_sizing.js';
import { infographicHtml } from '../src/render/infographics/index.js';

const run = (text) => ({ text });
const title = { type: 'text', name: 'title', decorative: false, position: { x: 64, y: 44 }, size: { width: 1152, height: 56 }, font: { size: 38, line_height: 1.25, bold: true }, runs: [run('Quarter in review')] };

function slide(elements, flagged = true) {
  return { id: 's', components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [title, ...elements] }], ...(flagged ? { size_to_content: true } : {}) };
}

const list = (items, height = 500) => ({
  type: 'text-list', name: 'points', decorative: false, position: { x: 96, y: 152 }, size: { width: 1088, height },
  font: { size: 22, line_height: 1.35 }, marker: 'bullet', gap: 16, marker_gap: 16, items: items.map((t) => [run(t)]),
});

// The list's height by the same widest-face estimate, at its (grown) size and gap.
function listHeight(el) {
  const width = el.size.width - el.font.size - el.marker_gap;
  const lines = el.items.reduce((n, item) => n + fallbackLines(item, el.font.size, width), 0);
  return lines * el.font.size * el.font.line_height + el.gap * (el.items.length - 1);
}

test('a short list grows its type and spreads its items over its box, within the heading and the box', () => {
  const tree = sizeTreeToContent(slide([list(['Onboarding is guided', 'Support requests fell', 'Dashboards are shared', 'Prices are clear'])]));
  const el = tree.components[0].elements[1];
  assert.ok(el.font.size > 22 * 1.3, `grown: ${el.font.size}`);
  assert.ok(el.font.size <= 38 * 0.85 + 0.01, `below the heading: ${el.font.size}`);
  assert.ok(el.gap > 16 * 1.3, `spread: ${el.gap}`);
  assert.ok(listHeight(el) <= el.size.height, `fits: ${listHeight(el)}`);
  assert.equal(tree.components[0].elements[0].font.size, 38, 'the heading keeps its size');
});

test('a list that fills its box, or a tree that does not ask, is left as it is', () => {
  const long = 'Customers adopt the new workflow twice as fast when onboarding is guided by a person they know';
  const full = list(Array(6).fill(long), 300);
  const cases = [
    ['a full box', slide([full])],
    ['no size_to_content', slide([list(['One', 'Two'])], false)],
  ];
  for (const [name, tree] of cases) {
    const before = structuredClone(tree);
    assert.deepEqual(sizeTreeToContent(tree), before, name);
  }
});

test('three cards in a band made for four widen and grow into it; their ornaments keep their size', () => {
  const card = {
    type: 'group', name: 'metric', size: { width: 252, height: 200 }, children: [
      { type: 'container', position: { x: 0, y: 0 }, size: { width: 252, height: 200 }, fill: { color: '#F1F5F9' } },
      { type: 'container', position: { x: 20, y: 20 }, size: { width: 32, height: 32 }, fill: { color: '#2563EB' } },
      { type: 'text', name: 'metric_value', decorative: false, position: { x: 20, y: 16 }, size: { width: 212, height: 90 }, font: { size: 52, line_height: 1.25, bold: true }, runs: [run('98%')] },
      { type: 'text', name: 'metric_label', decorative: false, position: { x: 20, y: 110 }, size: { width: 212, height: 78 }, font: { size: 19, line_height: 1.35 }, runs: [run('of customers renew')] },
    ],
  };
  const band = { type: 'flex', name: 'metrics', position: { x: 64, y: 172 }, size: { width: 1152, height: 480 }, direction: 'row', gap: 48, justify_content: 'center', align_items: 'flex-start', children: [0, 1, 2].map(() => structuredClone(card)) };
  const tree = sizeTreeToContent(slide([band]));
  const cards = tree.components[0].elements[1].children;
  const slot = (1152 - 2 * 48) / 3;
  for (const c of cards) {
    assert.equal(c.size.width, Math.floor(slot));
    assert.equal(c.size.height, 480);
    const [surface, dot, value, label] = c.children;
    assert.deepEqual([surface.size.width, surface.size.height], [c.size.width, 480], 'the surface covers the card');
    assert.deepEqual([dot.size, dot.position], [{ width: 32, height: 32 }, { x: 20, y: 20 }], 'an ornament in the corner stays there');
    assert.ok(value.position.y + value.size.height <= label.position.y, 'value above label');
    assert.ok(label.position.y + label.size.height <= 480, 'inside the card');
    assert.ok(value.font.size > 52 && label.font.size > 19, `type grown: ${value.font.size}, ${label.font.size}`);
  }
  // Every card's value has the same size, as have the labels.
  assert.equal(new Set(cards.map((c) => c.children[2].font.size)).size, 1);
  // The page and the PPTX lay the sized cards out alike: side by side inside the band.
  const boxes = walkLayout(tree).filter((it) => it.element.name === 'metric').map((it) => it.box);
  assert.ok(boxes.every((b, i) => i === 0 || b.x >= boxes[i - 1].x + boxes[i - 1].w));
  assert.ok(boxes.at(-1).x + boxes.at(-1).w <= 64 + 1152 + 0.5);
});

// A timeline on a sized slide fills its band: its steps go down the box, one row each, their
// texts larger than the drawer's own 18 px and up to the body's share of the heading, every
// step's texts inside its row. Outside a sized slide it stays across its box.
test('a sized timeline lays its steps down its band at a larger size that fits each row', () => {
  const items = ['Discover', 'Design', 'Build', 'Launch', 'Learn'].map((heading) => ({ heading, description: 'Interview customers and size the need' }));
  const timeline = () => ({ type: 'infographic', name: 'process', decorative: false, position: { x: 64, y: 152 }, size: { width: 1152, height: 504 }, data: { type: 'timeline', items }, colors: ['#2563EB'], text_color: '#0F172A' });
  const texts = (html) => [...html.matchAll(/class="ig-text"[^>]*style="left:([\d.]+)px;top:([\d.]+)px;width:([\d.]+)px;height:([\d.]+)px/g)].map((m) => m.slice(1).map(Number));
  const sizes = (html) => [...html.matchAll(/font-size:([\d.]+)px;font-weight:700/g)].map((m) => Number(m[1]));
  const el = sizeTreeToContent(slide([timeline()])).components[0].elements[1];
  const html = infographicHtml(el, 1152, 504, (m) => m);
  const rows = texts(html);
  assert.equal(rows.length, items.length);
  rows.forEach(([x, y, , h], i) => {
    assert.equal(x, rows[0][0], 'one column');
    assert.ok(Math.abs(y - (i * 504) / items.length - 4) < 0.5 && y + h <= 504, `row ${i} in its place`);
  });
  const size = sizes(html)[0];
  assert.ok(size > 18 && size <= Math.floor(38 * 0.85), `heading size ${size}`);
  const across = texts(infographicHtml(timeline(), 1152, 504, (m) => m));
  assert.ok(new Set(across.map(([x]) => x)).size === items.length, 'unsized: across the box');
});
