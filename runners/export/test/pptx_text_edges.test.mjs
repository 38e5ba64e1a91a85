// Texts whose lines end at their box's right edge in the page keep those lines in the PPTX: a
// viewer whose advances add up a little wider (LibreOffice's whole pixels) would send the last
// word to a line of its own, below the box's foot. Boxes exactly as wide as their text, aligned
// left, centred and right, a list whose longest item fills its line and a table cell whose text
// fills it; every word where the
// PDF has it (within 4 px) once LibreOffice draws the PPTX.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fallbackWidth } from '../src/pptx_export/autofit.js';
import { servedDeck } from './support/served_deck.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir, wordsOutOfPlace } from './pptx_tools.mjs';

const COOKIE = 'session=text-edges';
const DECK_ID = '9b6f1e27-3c4d-4a58-8e71-2f0d5c6b7a93';
const SIZE = 24;
const FONT = { family: 'DejaVu Sans', size: SIZE, line_height: 1.2, color: '#111827' };
// DejaVu Sans is the page's face here, and its advances are what fallbackWidth adds up.
const exactly = (text) => fallbackWidth(text) * SIZE;

function slide() {
  const texts = [
    ['A colony of forty thousand', 'left'],
    ['Honey from the spring meadows', 'center'],
    ['Pollination keeps orchards in fruit', 'right'],
  ];
  const elements = texts.map(([text, horizontal], i) => ({
    type: 'text', position: { x: 64, y: 40 + i * 90 }, size: { width: exactly(text), height: 60 }, font: FONT,
    alignment: { horizontal, vertical: 'top' }, runs: [{ text }], decorative: false, name: `text_${i}`,
  }));
  const items = ['Queens lay up to two thousand eggs a day', 'Workers forage', 'Drones mate'];
  elements.push({
    type: 'text-list', position: { x: 64, y: 330 }, size: { width: exactly(items[0]), height: 300 }, font: FONT,
    marker: 'none', gap: 12, items: items.map((text) => [{ text }]), decorative: false, name: 'points',
  });
  // A table cell half a pixel wider than its text inside its padding (8 px each side) and borders.
  const cellText = 'A colony of forty thousand';
  elements.push({
    type: 'table', position: { x: 700, y: 40 }, size: { width: exactly(cellText) + 18, height: 120 }, decorative: false, name: 'facts',
    columns: [{ runs: [{ text: 'Colony' }], font: FONT }], rows: [[{ runs: [{ text: cellText }], font: FONT }]],
  });
  return { id: 'edges', description: 'x', components: [{ id: 'c', description: 'x', position: { x: 0, y: 0 }, elements }] };
}

const { exportAs } = servedDeck({ deckId: DECK_ID, slides: [slide()], cookie: COOKIE, prefix: 'qv-text-edges-', title: 'Edges' });

test('lines that end at the right edge in the page keep their words in place in the PPTX', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, async () => {
  const pdf = await exportAs('pdf');
  assert.equal(pdf.status, 0, pdf.stderr);
  const pptx = await exportAs('pptx');
  assert.equal(pptx.status, 0, pptx.stderr);
  const drawn = convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-text-edges-lo-'));
  const [want] = pdfWords(pdf.response.path);
  const [got] = pdfWords(drawn);
  assert.deepEqual(got.words.map((w) => w.text), want.words.map((w) => w.text), 'the same words in the same reading order');
  assert.deepEqual(wordsOutOfPlace(want, got), []);
});
