// Text boxes of the PPTX keep their text inside when the deck's fonts are missing: boxes whose
// text comes near their edge shrink on overflow, with the font scale a wide fallback font
// needs, and LibreOffice, drawing them in its fallback font, keeps every word in its box.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import JSZip from 'jszip';

import { applyFontScales, fallbackFit, fallbackFontScale, fallbackLines, paragraphsOf } from '../src/pptx_export/autofit.js';
import { writePptx } from '../src/pptx_export/index.js';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir } from './pptx_tools.mjs';

const para = (text, size = 20, lineHeight = 1.25) => ({ text, size, lineHeight });

test('the fallback estimate leaves boxes that fit alone and scales crowded ones until they fit', () => {
  const words = (n) => Array.from({ length: n }, (_, i) => ['market', 'growth', 'teams', 'value'][i % 4]).join(' ');
  const cases = [
    ['ample room', [para('Short title')], { w: 600, h: 100 }, (s) => s === null],
    // Marked, even at full size, LibreOffice would lay it out by its own fitting and move it.
    ['close to the edge but fits', [para(words(4), 40)], { w: 600, h: 54 }, (s) => s === null],
    ['a line more than the box holds', [para(words(4), 40)], { w: 400, h: 54 }, (s) => s > 0.4 && s < 1],
    ['two lines too many', [para(words(40))], { w: 400, h: 100 }, (s) => s > 0.4 && s < 1],
    ['several paragraphs with gaps', [para(words(12)), para(words(12)), para(words(12))], { w: 500, h: 150 }, (s) => s > 0.4 && s < 1],
    ['hopeless', [para(words(400))], { w: 200, h: 40 }, (s) => s === 0.4],
    ['no box', [para('x')], { w: 0, h: 10 }, (s) => s === null],
  ];
  for (const [label, paragraphs, box, ok] of cases) assert.ok(ok(fallbackFontScale(paragraphs, box, { gap: 10 })), `${label}: ${fallbackFontScale(paragraphs, box, { gap: 10 })}`);
  // A scaled box fits in the estimate it was scaled by, and one step larger would not.
  const crowded = [para(words(40))];
  const s = fallbackFontScale(crowded, { w: 400, h: 100 });
  assert.equal(fallbackFontScale(crowded.map((p) => ({ ...p, size: p.size * s })), { w: 400, h: 100 }), null);
});

test('lines are counted in the widest fallback\'s own widths, bold wider than regular', () => {
  // DejaVu Sans: "Teams" is 3.33 em regular, 3.67 em bold; "growth" 3.50 em, "market" 3.58 em.
  const cases = [
    ['a word that fits regular', [{ text: 'Teams' }], 56, 200, 1],
    ['the same word set bold no longer does', [{ text: 'Teams', bold: true }], 56, 200, 2],
    ['a paragraph that fits on one line', [{ text: 'growth ' }, { text: 'market' }], 20, 150, 1],
    ['a bold run inside it widens it', [{ text: 'growth ' }, { text: 'market', bold: true }], 20, 150, 2],
    ['two words wrap at the space', [{ text: 'growth market' }], 20, 100, 2],
    ['a word wider than the box breaks inside it', [{ text: 'Customers' }], 40, 100, 3],
    ['a newline starts a line', [{ text: 'a\nb' }], 20, 500, 2],
  ];
  for (const [label, runs, size, width, lines] of cases) assert.equal(fallbackLines(runs, size, width), lines, label);
  // A line height in pixels stays an exact pitch under any scale: four 40 px lines never fit
  // 100 px, and the box gets the least scale rather than one the reader cannot honour.
  assert.equal(fallbackFontScale(paragraphsOf([[{ text: 'a' }], [{ text: 'b' }], [{ text: 'c' }], [{ text: 'd' }]], { size: 20, line_height: 40 }), { w: 400, h: 100 }), 0.4);
  // The layout check's metric values: one bold word in a 212 px card at 56 px.
  assert.ok(fallbackFontScale(paragraphsOf([[{ text: 'Teamss' }]], { size: 56, bold: true, line_height: 1.1 }), { w: 212, h: 90 }) < 1);
});

test('a box that fits at its own line pitch keeps it; one that fits only with closer lines closes them', () => {
  const bold = (text, size, line_height = 1.25) => paragraphsOf([[{ text }]], { size, bold: true, line_height });
  const words = (n) => Array.from({ length: n }, (_, i) => ['market', 'growth', 'teams', 'value'][i % 4]).join(' ');
  // Two lines in the deck's face, three in the fallback's: a slightly smaller font is back to
  // two, on the page's own pitch, where the lines stay when the deck's face is present.
  const cases = [
    ['a feature title a line too long', bold('Growth customers markets', 22), { w: 216, h: 64 }, 0, true],
    ['a metric value a little too wide', bold('Teamss', 52), { w: 212, h: 90 }, 0, true],
    ['a body of many lines', [para(words(40))], { w: 400, h: 100 }, 0, false],
    ['paragraphs with gaps', [para(words(12)), para(words(12)), para(words(12))], { w: 500, h: 150 }, 10, false],
  ];
  for (const [label, paragraphs, box, gap, keepsPitch] of cases) {
    const fit = fallbackFit(paragraphs, box, { gap });
    assert.ok(fit && fit.scale < 1 && fit.keepsPitch === keepsPitch, `${label}: ${JSON.stringify(fit)}`);
  }
});

test('the scales go to the marks in the order the boxes were written', () => {
  const xml = '<p:sp><a:bodyPr><a:normAutofit/></a:bodyPr></p:sp><p:sp><a:bodyPr><a:normAutofit/></a:bodyPr></p:sp><p:sp><a:bodyPr><a:normAutofit/></a:bodyPr></p:sp>';
  assert.equal(applyFontScales(xml, [1, 0.725, 0.5]), '<p:sp><a:bodyPr><a:normAutofit/></a:bodyPr></p:sp><p:sp><a:bodyPr><a:normAutofit fontScale="72500"/></a:bodyPr></p:sp><p:sp><a:bodyPr><a:normAutofit fontScale="50000"/></a:bodyPr></p:sp>');
});

const BODY = 'Customers adopt the new workflow twice as fast when onboarding is guided, support requests fell by a third after the redesign, and teams that share dashboards make decisions sooner than those that do not.';
const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });
const BOXES = [
  { name: 'body', ...at(80, 80, 520, 150) },
  { name: 'points', ...at(680, 80, 520, 200) },
];
function crowdedSlide() {
  // Inter is measured for its own narrow glyphs; the converter below has no Inter.
  const font = { family: 'Inter', size: 24, color: '#111111', line_height: 1.3 };
  return {
    id: 'crowded', components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [
      { type: 'text', ...BOXES[0], runs: [{ text: BODY }], font, decorative: false, name: 'body', max_length: 400, min_length: 1 },
      { type: 'text-list', ...BOXES[1], items: [[{ text: 'Support requests fell by a third after the redesign' }], [{ text: 'Teams that share dashboards make decisions sooner' }], [{ text: 'Pricing clarity matters more than the price itself' }]], font, marker: 'bullet', gap: 16, marker_gap: 16, decorative: false, name: 'points', max_items: 6, min_items: 1, max_item_length: 99, min_item_length: 1 },
    ] }],
  };
}

test('LibreOffice without the deck\'s fonts keeps every word inside its box', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, async () => {
  const dir = tmpDir('qv-autofit-');
  const file = path.join(dir, 'crowded.pptx');
  await writePptx({ width: 1280, height: 720, slides: [{ layout: crowdedSlide() }] }, file);
  const xml = await (await JSZip.loadAsync(fs.readFileSync(file))).file('ppt/slides/slide1.xml').async('string');
  assert.equal((xml.match(/<a:normAutofit fontScale="\d+"\/>/g) || []).length, 2, 'both crowded boxes carry a scale');
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(conf, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${dir}/cache</cachedir></fontconfig>`);
  const before = process.env.FONTCONFIG_FILE;
  process.env.FONTCONFIG_FILE = conf;
  let pdf;
  try {
    pdf = convertWithOffice(file, 'pdf', dir);
  } finally {
    if (before === undefined) delete process.env.FONTCONFIG_FILE;
    else process.env.FONTCONFIG_FILE = before;
  }
  const [page] = pdfWords(pdf);
  const px = 0.75;
  assert.ok(page.words.length > 40, `${page.words.length} words drawn`);
  for (const w of page.words) {
    const inside = BOXES.some((b) => w.x0 / px >= b.position.x - 2 && w.x1 / px <= b.position.x + b.size.width + 2 && w.y0 / px >= b.position.y - 2 && w.y1 / px <= b.position.y + b.size.height + 2);
    assert.ok(inside, `"${w.text}" at ${Math.round(w.x0 / px)},${Math.round(w.y0 / px)}-${Math.round(w.x1 / px)},${Math.round(w.y1 / px)} is outside its box`);
  }
});
