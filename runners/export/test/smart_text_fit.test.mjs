// A Smart slide's texts in the PPTX shrink on overflow where the deck's fonts may be missing:
// each box is as tall as the browser's lines, so a text that needs more room in the widest
// fallback font would otherwise run into the text below it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { smartTextBox } from '../src/pptx_export/smart_slide.js';

const font = (size, extra = {}) => ({ family: 'Inter', size, color: '#111111', ...extra });

test('measured texts shrink on overflow only where the fallback font would spill out of the box', () => {
  const six = ['Hives need space to grow', 'Inspect the brood weekly', 'Feed in early spring', 'Watch for swarming signs', 'Keep records of each colony', 'Harvest only the surplus'].join('\n');
  const cases = [
    // [what, measured text, expected: shrinks?]
    ['a short heading with room to spare', { box: { x: 80, y: 60, width: 900, height: 80 }, runs: [{ text: 'Smart deck title', font: font(48, { bold: true }) }], line_height: 58, wrap: true }, false],
    // Six bullets in a box cut to the browser's narrow face: DejaVu Sans wraps two of them.
    ['six bullets measured in a narrow face', { box: { x: 80, y: 200, width: 250, height: 6 * 34 }, runs: [{ text: six, font: font(26) }], line_height: 34, wrap: true }, true],
    ['a paragraph that overflows at its proportional spacing', { box: { x: 80, y: 200, width: 300, height: 40 }, runs: [{ text: 'A sentence long enough to need three lines in the fallback font', font: font(20) }], wrap: true }, true],
    ['a text that does not wrap', { box: { x: 80, y: 200, width: 50, height: 20 }, runs: [{ text: 'Never wraps at all', font: font(18) }], wrap: false }, false],
  ];
  for (const [what, t, shrinks] of cases) {
    const { options } = smartTextBox(t);
    assert.equal(options.fit, shrinks ? 'shrink' : 'none', what);
    if (shrinks) assert.ok(options.fontScale > 0.4 && options.fontScale < 1, `${what}: scale ${options.fontScale}`);
    else assert.equal(options.fontScale, undefined, what);
  }
});
