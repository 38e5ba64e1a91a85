// Font sizes on the grid every reader draws exactly (src/render/font_grid.js): LibreOffice sets
// a size in whole 600 dpi device pixels after a round trip through hundredths of a millimetre,
// PowerPoint in hundredths of a point, the browser as given. A size on the grid passes both
// round trips unchanged, and the PDF and the PPTX take it from the same prepared tree.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { drawableFontSize } from '../src/render/font_grid.js';
import { prepareSlideTree } from '../src/render/slide_style.js';
import { runFontOptions } from '../src/pptx_export/text.js';

// What LibreOffice 7.4 draws a size in points at, in pixels (600 device pixels per inch).
const libreOfficePx = (pt) => (Math.round(Math.round((pt * 2540) / 72) * (600 / 2540)) * 96) / 600;

describe('font sizes on the drawable grid', () => {
  it('moves a size at most 0.08 px, to one that LibreOffice and the PPTX state exactly', () => {
    const cases = [
      [22, 22.08],
      [14.04, 14.08],
      [15, 15.04],
      [54, 54.08],
      [13, 12.96],
      [16, 16],
      [36, 36],
    ];
    for (const [size, grid] of cases) assert.equal(drawableFontSize(size), grid, `${size} px`);
    for (let tenth = 80; tenth <= 960; tenth++) {
      const size = drawableFontSize(tenth / 10);
      assert.ok(Math.abs(size - tenth / 10) <= 0.08 + 1e-9, `${tenth / 10} px moved to ${size}`);
      const pt = runFontOptions({ size }).fontSize;
      assert.ok(Math.abs(Math.round(pt * 100) - pt * 100) < 1e-6, `${size} px is ${pt} pt, whole hundredths`);
      assert.ok(Math.abs(libreOfficePx(pt) - size) < 1e-6, `${size} px drawn by LibreOffice at ${libreOfficePx(pt)} px`);
    }
    for (const v of [0, -3, null, undefined, Number.NaN]) assert.deepEqual(drawableFontSize(v), v);
  });

  it('sets the sizes of texts, runs, list items and table cells of a prepared tree, not those of charts', () => {
    const f = (size) => ({ size, family: 'Inter' });
    const at = { position: { x: 0, y: 0 }, size: { width: 400, height: 100 } };
    const layout = {
      components: [
        {
          id: 'c',
          position: { x: 0, y: 0 },
          elements: [
            { type: 'text', ...at, font: f(22), runs: [{ text: 'a', font: f(26) }] },
            { type: 'text-list', ...at, font: f(18), items: [[{ text: 'b', font: { bold: true } }], { runs: [{ text: 'c', font: f(14.04) }] }] },
            { type: 'table', ...at, columns: [{ runs: [{ text: 'h', font: f(15) }] }], rows: [[{ font: f(15), runs: [{ text: 'd' }] }]] },
            { type: 'group', ...at, children: [{ type: 'text', ...at, font: f(13), runs: [{ text: 'e' }] }] },
            { type: 'chart', ...at, chart_type: 'bar', font: f(13), data: { categories: ['x'], series: [{ name: 's', values: [1] }] } },
          ],
        },
      ],
    };
    const [text, list, table, group, chart] = prepareSlideTree(layout).components[0].elements;
    assert.deepEqual([text.font.size, text.runs[0].font.size], [22.08, 26.08]);
    assert.deepEqual([list.font.size, list.items[0][0].font.size, list.items[1].runs[0].font.size], [18.08, undefined, 14.08]);
    assert.deepEqual([table.columns[0].runs[0].font.size, table.rows[0][0].font.size], [15.04, 15.04]);
    assert.equal(group.children[0].font.size, 12.96);
    assert.equal(chart.font.size, 13);
    assert.equal(layout.components[0].elements[0].font.size, 22, 'the tree given is left as it was');
  });
});
