// Grids spread their items evenly over the rows they need, in the page and in the PPTX alike:
// four features in a three-column grid are two rows of two, not three and one left alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { walkLayout } from '../src/pptx_export/layout_walk.js';
import { balancedColumns } from '../src/render/grid_columns.js';
import { slideSection } from '../src/render/slide_html.js';

test('a grid takes as many rows as its columns need and spreads its items evenly over them', () => {
  const cases = [
    // [columns asked, items, rows fixed, columns drawn]
    [3, 4, false, 2], [3, 5, false, 3], [3, 6, false, 3], [3, 7, false, 3], [4, 5, false, 3], [4, 6, false, 3],
    [3, 2, false, 2], [3, 1, false, 1], [2, 3, false, 2], [3, 0, false, 3],
    // Rows the layout fixes keep its columns as they are.
    [3, 4, true, 3],
  ];
  for (const [asked, n, fixed, drawn] of cases) assert.equal(balancedColumns(asked, n, fixed), drawn, `${n} items in ${asked} columns`);
});

test('the page and the PPTX both lay four items of a three-column grid out as two and two', () => {
  const card = (i) => ({ type: 'text', runs: [{ text: `Feature ${i}` }], font: { size: 20 }, decorative: false, name: `f${i}`, max_length: 40, min_length: 1 });
  const grid = { type: 'grid', position: { x: 64, y: 144 }, size: { width: 1152, height: 416 }, columns: 3, gap: 48, children: [1, 2, 3, 4].map(card), name: 'features' };
  const layout = { elements: [grid] };
  const html = slideSection(layout);
  assert.match(html, /grid-template-columns:repeat\(2, minmax\(0, 1fr\)\)/);
  const boxes = walkLayout(layout).filter((it) => it.element.type === 'text').map((it) => it.box);
  assert.equal(boxes.length, 4);
  const columnsOf = (row) => boxes.filter((b) => Math.abs(b.y - row) < 1).length;
  assert.deepEqual([columnsOf(boxes[0].y), columnsOf(boxes[2].y)], [2, 2]);
  assert.ok(Math.abs(boxes[0].w - (1152 - 48) / 2) < 1, `each card half the width less the gap: ${boxes[0].w}`);
});
