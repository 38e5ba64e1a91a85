// Runs of one text, list item or table cell stay in one paragraph of the PPTX, with the
// formatting of each run, and every paragraph is well formed: one <a:pPr>, at its head.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import JSZip from 'jszip';

import { writePptx } from '../src/pptx_export/index.js';
import { dropLaterParagraphProperties } from '../src/pptx_export/paragraph_xml.js';
import { tmpDir } from './pptx_tools.mjs';

const limits = { decorative: false, name: 'x' };
const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });
const bold = (text) => ({ text, font: { bold: true } });

// Each case: one element, and the paragraphs expected in its text body, each as the list of
// its runs' texts, with a check of the paragraph's XML.
const CASES = [
  {
    name: 'a bullet list whose items hold bold words',
    element: { type: 'text-list', ...at(40, 40, 600, 300), ...limits, marker: 'bullet', font: { size: 20 }, items: [[{ text: 'Parks open from ' }, bold('March to October'), { text: '' }], [{ text: 'Hives need ' }, bold('water'), { text: ' nearby' }], [{ text: 'Plain' }]] },
    paragraphs: [['Parks open from ', 'March to October'], ['Hives need ', 'water', ' nearby'], ['Plain']],
    each: (p, i) => {
      assert.match(p, /<a:buChar char="&#x2022;"\/>/, 'every item has its marker');
      // 20 px text: a 0.35 em bullet and the 10 px gap, 17 px = 12.75 pt of hanging indent.
      assert.match(p, /marL="161925" indent="-161925"/);
      if (i > 0) assert.match(p, /<a:spcBef><a:spcPts val="600"\/><\/a:spcBef>/, 'the 8 px item gap is 6 pt before the item');
    },
  },
  {
    name: 'a numbered list with a line break inside an item',
    element: { type: 'text-list', ...at(40, 40, 600, 300), ...limits, marker: 'number', items: [[{ text: 'First\nsecond line' }], [{ text: 'Next' }]] },
    paragraphs: [['First', 'second line'], ['Next']],
    each: (p, i) => {
      assert.match(p, /<a:buAutoNum type="arabicPeriod"/);
      if (i === 0) assert.match(p, /<\/a:r><a:br\/><a:r>/, 'the newline is a break inside the item');
    },
  },
  {
    name: 'a text with bold, italic, coloured and LaTeX runs',
    element: { type: 'text', ...at(40, 40, 600, 100), ...limits, max_length: 99, min_length: 1, alignment: { horizontal: 'center' }, runs: [{ text: 'Area ' }, { type: 'latex', latex: '\\pi r^2' }, { text: ' grows ', font: { italic: true } }, { text: 'fast', font: { bold: true, color: '#DC2626' } }] },
    paragraphs: [['Area ', '\\pi r^2', ' grows ', 'fast']],
    each: (p) => {
      assert.match(p, /<a:pPr algn="ctr"/);
      assert.match(p, /i="1"[^>]*>(?:(?!<\/a:rPr>).)*<\/a:rPr><a:t> grows /s);
      assert.match(p, /b="1"[^>]*>(?:(?!<\/a:rPr>).)*DC2626(?:(?!<\/a:rPr>).)*<\/a:rPr><a:t>fast/s);
    },
  },
  {
    name: 'a table cell with a bold run',
    element: { type: 'table', ...at(40, 40, 600, 120), ...limits, columns: [{ runs: [{ text: 'Site' }] }], rows: [[{ runs: [{ text: 'Roof ' }, bold('north'), { text: ' side' }] }]] },
    paragraphs: [['Site'], ['Roof ', 'north', ' side']],
    each: () => {},
  },
];

const paragraphsOf = (xml) => [...xml.matchAll(/<a:p>(.*?)<\/a:p>/gs)].map((m) => m[1]);
const runsOf = (p) => [...p.matchAll(/<a:r>.*?<a:t>([^<]*)<\/a:t><\/a:r>/gs)].map((m) => m[1].replace(/&amp;/g, '&'));

for (const c of CASES) {
  test(`PPTX paragraphs: ${c.name}`, async () => {
    const out = path.join(tmpDir('qv-paras-'), 'deck.pptx');
    await writePptx({ slides: [{ layout: { components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [c.element] }] } }] }, out);
    const zip = await JSZip.loadAsync(fs.readFileSync(out));
    const xml = await zip.file('ppt/slides/slide1.xml').async('string');
    const paras = paragraphsOf(xml);
    assert.deepEqual(paras.map(runsOf), c.paragraphs);
    paras.forEach((p, i) => {
      assert.equal((p.match(/<a:pPr\b/g) || []).length, 1, `paragraph ${i} has one pPr`);
      assert.ok(p.startsWith('<a:pPr'), `paragraph ${i} opens with its pPr`);
      c.each(p, i);
    });
  });
}

test('only the pPr elements after a run or a break are dropped', () => {
  const xml = '<a:p><a:pPr algn="ctr"><a:buNone/></a:pPr><a:r><a:t>a</a:t></a:r><a:pPr indent="0"><a:buNone/></a:pPr><a:r><a:t>b</a:t></a:r><a:br/><a:pPr/><a:r><a:t>c</a:t></a:r></a:p><a:p><a:pPr marL="1"/><a:r><a:t>d</a:t></a:r></a:p>';
  assert.equal(dropLaterParagraphProperties(xml), '<a:p><a:pPr algn="ctr"><a:buNone/></a:pPr><a:r><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r><a:br/><a:r><a:t>c</a:t></a:r></a:p><a:p><a:pPr marL="1"/><a:r><a:t>d</a:t></a:r></a:p>');
});
