// Every infographic kind in the PPTX is shapes and text, drawn where the PDF draws it: the same
// words, each word's start and size within 4 px of the PDF once
// LibreOffice draws the PPTX, no kind carried as one picture, and the items' icons as small
// pictures named by their items.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import JSZip from 'jszip';

import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { ICON, INFOGRAPHIC_EXAMPLES } from './support/fixture_deck.mjs';
import { runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir } from './pptx_tools.mjs';

const COOKIE = 'session=infographics';
const DECK_ID = '5d0f6a1e-8b2c-4f3a-9e7d-1c4b2a6f8e90';
const PX = 0.75;
const KINDS = Object.keys(INFOGRAPHIC_EXAMPLES);
// Items of the kinds that draw icons carry one, so their pictures are placed too.
const WITH_ICONS = new Set(['milestone_timeline', 'roadmap', 'chevron_process', 'pillar_framework', 'impact_effort_matrix', 'vertical_funnel', 'conversion_funnel', 'pyramid']);

function slideOf(kind) {
  const data = structuredClone({ type: kind, ...INFOGRAPHIC_EXAMPLES[kind] });
  // A pyramid draws an icon beside a layer that has a description.
  if (WITH_ICONS.has(kind)) data.items = data.items.map((it) => ({ ...it, icon: { url: ICON, color: '#2563EB' }, ...(kind === 'pyramid' ? { description: `Why ${it.heading} matters.` } : {}) }));
  return {
    id: kind, description: 'x',
    components: [{ id: 'c', description: 'x', position: { x: 0, y: 0 }, elements: [
      { type: 'infographic', position: { x: 64, y: 120 }, size: { width: 1152, height: 520 }, data, colors: ['#2563EB', '#0EA5E9', '#10B981', '#F59E0B'], text_color: '#0F172A', decorative: false, name: kind },
    ] }],
  };
}

let api;
let dirs;
let pdf;
let pptx;
before(async () => {
  api = await startFakeApi({ deck: deckRecord(DECK_ID, KINDS.map(slideOf)), cookie: COOKIE });
  dirs = tempTree('qv-infographics-');
  const run = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format, title: `Infographics ${format}`, fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
  [pdf, pptx] = [await run('pdf'), await run('pptx')];
  if (process.env.QV_INFOGRAPHIC_DRAWINGS) for (const r of [pdf, pptx]) fs.copyFileSync(r.response.path, path.join(process.env.QV_INFOGRAPHIC_DRAWINGS, `infographics${path.extname(r.response.path)}`));
});
after(async () => {
  await api?.close();
  if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
});

test('no infographic is a picture: every kind is shapes and text, icons are named pictures', async () => {
  assert.equal(pptx.status, 0, pptx.stderr);
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx.response.path));
  for (const [i, kind] of KINDS.entries()) {
    const xml = await zip.file(`ppt/slides/slide${i + 1}.xml`).async('string');
    const pictures = [...xml.matchAll(/<p:pic>.*?<\/p:pic>/gs)].map((m) => m[0]);
    const items = INFOGRAPHIC_EXAMPLES[kind].items ?? [];
    assert.equal(pictures.length, WITH_ICONS.has(kind) ? items.length : 0, `${kind}: pictures only for its icons`);
    for (const p of pictures) assert.doesNotMatch(p, /descr="(?:preencoded\.png)?"/, `${kind}: every picture is named`);
    assert.ok((xml.match(/<p:sp>/g) || []).length >= 2, `${kind} is drawn as shapes`);
    for (const it of items) if (it.heading) assert.match(xml, new RegExp(`<a:t>${it.heading.replace(/[?.*+()[\]]/g, '\\$&')}</a:t>`), `${kind}: "${it.heading}" is text`);
  }
});

test('every kind puts each word where the PDF has it', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, () => {
  assert.equal(pdf.status, 0, pdf.stderr);
  const want = pdfWords(pdf.response.path);
  const got = pdfWords(convertWithOffice(pptx.response.path, 'pdf', tmpDir('qv-infographics-lo-')));
  assert.equal(got.length, KINDS.length);
  const far = [];
  KINDS.forEach((kind, i) => {
    // The turned axis title is read letter by letter in both: its place is the box's.
    const words = (page) => page.words.filter((w) => w.x1 - w.x0 > 0 && (w.y1 - w.y0) <= 3 * (w.x1 - w.x0) + 20);
    const a = words(want[i]);
    const b = words(got[i]);
    // Paired by their text, in the order of their places (a reader's order of boxes that lie
    // side by side is not the page's).
    const order = (list) => [...list].sort((p, q) => p.text.localeCompare(q.text) || p.y0 - q.y0 || p.x0 - q.x0);
    const [sa, sb] = [order(a), order(b)];
    assert.deepEqual(sb.map((w) => w.text), sa.map((w) => w.text), `${kind}: the same words`);
    sa.forEach((w, k) => {
      const g = sb[k];
      const dx = Math.abs(g.x0 - w.x0) / PX;
      const dy = Math.abs(g.y0 - w.y0) / PX;
      const size = Math.abs((g.y1 - g.y0) - (w.y1 - w.y0)) / PX;
      if (dx > 4 || dy > 4 || size > 4) far.push(`${kind} ${w.text}: dx ${dx.toFixed(1)} dy ${dy.toFixed(1)} size ${size.toFixed(1)}`);
    });
  });
  assert.deepEqual(far, []);
});
