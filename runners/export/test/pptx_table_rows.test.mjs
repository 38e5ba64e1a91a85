// A table's rows in the PPTX are as tall as the page drew them, so that every word of a table
// is where the PDF has it (within 4 px) once LibreOffice draws the PPTX: texts of narrow letters
// that a guess by the average glyph would wrap onto a second line, a header at a larger size
// than the body, a cell wrapping to three lines, and a row of a single short cell.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { servedDeck } from './support/served_deck.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir, wordsOutOfPlace } from './pptx_tools.mjs';

const COOKIE = 'session=table-rows';
const DECK_ID = '5d0e2c41-8a7b-4f39-b6e2-1c9a7d3f4e52';

const cell = (text, font) => ({ runs: [{ text }], font });
const HEAD = { family: 'DejaVu Sans', size: 26, bold: true, color: '#111827' };
const BODY = { family: 'DejaVu Sans', size: 20, color: '#111827' };

function slide() {
  return {
    id: 'table', description: 'x',
    components: [{ id: 'facts', description: 'x', position: { x: 0, y: 0 }, elements: [
      {
        type: 'table', position: { x: 64, y: 60 }, size: { width: 1152, height: 600 }, decorative: false, name: 'facts',
        columns: ['Fill it till it lilts if ill jilt', 'Little lift', 'Tilt'].map((t) => cell(t, HEAD)),
        rows: [
          ['illicit lilt if ill jill till lilt fill it', 'illicit tilt if ill', 'lilt jill fit'].map((t) => cell(t, BODY)),
          ['Hives kept through the winter on the hill farms of the valley', '4,800', 'rising'].map((t) => cell(t, BODY)),
          ['iii', '', 'l'].map((t) => cell(t, BODY)),
          ['Spring honey', 'Summer honey', 'Autumn honey'].map((t) => cell(t, BODY)),
        ],
      },
    ] }],
  };
}

const { exportAs } = servedDeck({ deckId: DECK_ID, slides: [slide()], cookie: COOKIE, prefix: 'qv-table-rows-', title: 'Table' });

test('the PPTX table puts every word where the PDF has it', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, async () => {
  const pdf = await exportAs('pdf');
  assert.equal(pdf.status, 0, pdf.stderr);
  const pptx = await exportAs('pptx');
  assert.equal(pptx.status, 0, pptx.stderr);
  const drawn = convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-table-rows-lo-'));
  const [want] = pdfWords(pdf.response.path);
  const [got] = pdfWords(drawn);
  assert.deepEqual(got.words.map((w) => w.text), want.words.map((w) => w.text), 'the same words in the same reading order');
  assert.deepEqual(wordsOutOfPlace(want, got), []);
});
