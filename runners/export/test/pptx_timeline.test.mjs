// A timeline in the PPTX is laid out as in the PDF: the same items in the same order, labels
// above and below the line in turn, every word where the PDF has it (within 4 px) once
// LibreOffice draws the PPTX.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import JSZip from 'jszip';

import { writePptx } from '../src/pptx_export/index.js';
import { slideSection } from '../src/render/slide_html.js';
import { prepareSlideTree } from '../src/render/slide_style.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { runTaskFile } from './support/run_task.mjs';
import { servedDeck } from './support/served_deck.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir, wordsOutOfPlace } from './pptx_tools.mjs';

const COOKIE = 'session=timeline';
const DECK_ID = '0c3b5a8e-2f41-4d7e-9a1b-6e2d4c8f0a17';
const ITEMS = [
  { heading: 'Discover', description: 'Interview customers and size the need.' },
  { heading: 'Design', description: 'Prototype and test with real users.' },
  { heading: 'Build', description: 'Ship in small, safe steps.' },
  { heading: 'Launch', description: 'Release, measure and learn.' },
];

function slide() {
  return {
    id: 'timeline', description: 'x',
    components: [{ id: 'process', description: 'x', position: { x: 0, y: 0 }, elements: [
      { type: 'infographic', position: { x: 64, y: 176 }, size: { width: 1152, height: 420 }, data: { type: 'timeline', items: ITEMS }, colors: ['#2563EB', '#0EA5E9', '#10B981', '#F59E0B'], text_color: '#0F172A', decorative: false, name: 'process' },
    ] }],
  };
}

const { exportAs, dirs } = servedDeck({ deckId: DECK_ID, slides: [slide()], cookie: COOKIE, prefix: 'qv-timeline-', title: 'Timeline' });
const PX = 0.75;

test('the PPTX timeline puts every word where the PDF has it', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, async () => {
  const pdf = await exportAs('pdf');
  assert.equal(pdf.status, 0, pdf.stderr);
  const pptx = await exportAs('pptx');
  assert.equal(pptx.status, 0, pptx.stderr);
  const drawn = convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-timeline-lo-'));
  const [want] = pdfWords(pdf.response.path);
  const [got] = pdfWords(drawn);
  assert.deepEqual(got.words.map((w) => w.text), want.words.map((w) => w.text), 'the same words in the same reading order');
  // Headings alternate above and below the line, as in the PDF.
  const headingY = (page) => ITEMS.map((it) => page.words.find((w) => w.text === it.heading).y0 / PX);
  const mid = 176 + 210;
  assert.deepEqual(headingY(got).map((y) => y < mid), [true, false, true, false]);
  assert.deepEqual(wordsOutOfPlace(want, got, { sizes: true }), []);
});

// The timeline's labels are set in the family of the slide's texts, in the page and in the PPTX
// alike (the page's own DejaVu Sans had set them apart from the rest of the slide).
test('the timeline takes the face of the slide\'s texts in the page and in the PPTX', async () => {
  const layout = slide();
  layout.components[0].elements.unshift({ type: 'text', position: { x: 64, y: 40 }, size: { width: 1152, height: 80 }, font: { family: 'Source Sans 3', size: 40 }, runs: [{ text: 'How we ship a product' }], decorative: false, name: 'title' });
  const prepared = prepareSlideTree(layout);
  const html = slideSection(prepared, { index: 0 });
  assert.match(/<div class="infographic"[^>]*>/.exec(html)[0], /font-family:'Source Sans 3'/);
  const out = path.join(tmpDir('qv-timeline-face-'), 'deck.pptx');
  await writePptx({ width: 1280, height: 720, slides: [{ layout: prepared }] }, out);
  const xml = await (await JSZip.loadAsync(fs.readFileSync(out))).file('ppt/slides/slide1.xml').async('string');
  for (const it of ITEMS) {
    const shape = [...xml.matchAll(/<p:sp>.*?<\/p:sp>/gs)].map((m) => m[0]).find((sp) => sp.includes(`<a:t>${it.heading}</a:t>`));
    assert.ok(shape, `a text box holds "${it.heading}"`);
    assert.deepEqual([...new Set([...shape.matchAll(/<a:latin typeface="([^"]+)"/g)].map((m) => m[1]))], ['Source Sans 3'], it.heading);
  }
});

// Items with icons stay native: the page draws each icon above its item's texts, and the PPTX
// has it as a small picture (named by the item, for readers) among the timeline's shapes, the
// words still where the PDF has them.
test('a timeline whose items have icons is shapes, texts and icon pictures, its words where the PDF has them', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, async () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" fill="currentColor"><circle cx="128" cy="128" r="96"/></svg>';
  const icon = { url: `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`, color: '#2563EB' };
  const layout = slide();
  const items = ITEMS.map((it) => ({ ...it, icon }));
  layout.components[0].elements[0].data = { type: 'timeline', items };
  const id = '0c3b5a8e-2f41-4d7e-9a1b-6e2d4c8f0a18';
  const local = await startFakeApi({ deck: deckRecord(id, [layout]), cookie: COOKIE });
  try {
    const run = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${id}`, format, title: `Icons ${format}`, fastapiUrl: local.origin, cookieHeader: COOKIE }, dirs());
    const pdf = await run('pdf');
    assert.equal(pdf.status, 0, pdf.stderr);
    const pptx = await run('pptx');
    assert.equal(pptx.status, 0, pptx.stderr);
    const xml = await (await JSZip.loadAsync(fs.readFileSync(pptx.response.path))).file('ppt/slides/slide1.xml').async('string');
    const pictures = [...xml.matchAll(/<p:pic>.*?<\/p:pic>/gs)].map((m) => m[0]);
    assert.equal(pictures.length, ITEMS.length, 'one picture per icon, none for the whole timeline');
    for (const it of ITEMS) {
      assert.ok(pictures.some((p) => p.includes(`descr="${it.heading}"`)), `the icon of "${it.heading}" is named by it`);
      assert.match(xml, new RegExp(`<a:t>${it.heading}</a:t>`), `"${it.heading}" is text`);
    }
    const drawn = convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-timeline-icons-lo-'));
    const [want] = pdfWords(pdf.response.path);
    const [got] = pdfWords(drawn);
    assert.deepEqual(got.words.map((w) => w.text), want.words.map((w) => w.text));
    assert.deepEqual(wordsOutOfPlace(want, got), []);
  } finally {
    await local.close();
  }
});
