// Smart slides (stored HTML with utility classes) through the runner as the server runs it: the
// PDF shows what the HTML shows in a browser (utility CSS, pictures from the API, charts drawn
// by their scripts), the PPTX keeps the texts as text boxes where the page put them, and the
// slides' scripts can reach nothing.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import JSZip from 'jszip';
import { Browser, renderPngs, slideSection, smartSlideSection } from '@quorvalen/export-core';
import { smartPageHead } from '../src/render/smart_page.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { fixtureDeck, makePng } from './support/fixture_deck.mjs';
import { differingShare, readPng } from './support/png_pixels.mjs';
import { browsersUsing, runTaskFile, tempTree } from './support/run_task.mjs';
import { SMART_COLOURS, SMART_TEXTS, smartSlides } from './support/smart_deck.mjs';
import { convertWithOffice, HAVE_OFFICE, near, pdfPixels, pdfWords } from './pptx_tools.mjs';

const DECK_ID = '5a1e0c2d-0000-4000-8000-00000000beef';
const COOKIE = 'session=smart';
const PHOTO_RGB = [30, 160, 220];

// How many pixels of a rectangle of a page are near a colour.
function countNear(px, [x0, y0, x1, y1], hex, step = 4) {
  let n = 0;
  for (let y = y0; y < y1; y += step) for (let x = x0; x < x1; x += step) if (near(px.at(x, y), hex, 30)) n++;
  return n;
}

// The words of a page as one text, and where a word first stands (points).
const pageText = (page) => page.words.map((w) => w.text).join(' ');
const wordAt = (page, text) => page.words.find((w) => w.text === text);

describe('Smart slides', () => {
  let dirs;
  let api;
  before(async () => {
    dirs = tempTree();
    const photo = makePng(64, 40, () => PHOTO_RGB);
    api = await startFakeApi({ deck: { ...deckRecord(DECK_ID, [], { smart: smartSlides() }), title: 'Smart deck' }, assets: { '/app_data/images/photo.png': { type: 'image/png', bytes: photo } }, cookie: COOKIE });
  });
  after(async () => {
    await api.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  const exportAs = (format, title) =>
    runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format, title, fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);

  let pdfPages;
  it('prints them as their HTML shows: utility classes, the picture from the API, the chart', async () => {
    const res = await exportAs('pdf', 'Smart deck');
    assert.equal(res.status, 0, res.stderr);
    const pdf = res.response.path;
    pdfPages = pdfWords(pdf);
    assert.equal(pdfPages.length, 3);
    const text = pdfPages.map(pageText).join(' ').replace(/\s+/g, ' ');
    for (const t of [...SMART_TEXTS.filter((s) => s !== 'Second card'), 'SECOND CARD']) assert.ok(text.includes(t), `"${t}" missing from the PDF text`);

    const work = fs.mkdtempSync(path.join(dirs.root, 'pdf-'));
    const title = pdfPixels(pdf, 1, 1280, work);
    assert.ok(near(title.at(640, 600), SMART_COLOURS.title, 8), `title background ${title.at(640, 600)}`);
    // The heading is centred by flex: its first word starts left of the middle, its last ends right of it.
    const t = pdfPages[0];
    assert.ok(wordAt(t, 'Smart').x0 < 480 && wordAt(t, 'title').x1 > 480, 'the title is centred');

    const cards = pdfPixels(pdf, 2, 1280, work);
    // Two cards side by side in the grid, 64 px padding, 32 px gap: (1280 - 128 - 32) / 2 = 560 wide.
    assert.ok(near(cards.at(64 + 10, 400), SMART_COLOURS.card, 8), 'first card');
    assert.ok(near(cards.at(64 + 560 + 32 + 10, 400), SMART_COLOURS.card, 8), 'second card');
    assert.ok(near(cards.at(64 + 560 + 16, 400), SMART_COLOURS.page, 8), 'the gap between the cards');
    assert.ok(countNear(cards, [656, 200, 1216, 620], `#${PHOTO_RGB.map((c) => c.toString(16).padStart(2, '0')).join('')}`) > 500, 'the picture the API served');

    const chart = pdfPixels(pdf, 3, 1280, work);
    assert.ok(countNear(chart, [64, 160, 964, 580], SMART_COLOURS.bar) > 800, 'the bars of the chart');
    assert.deepEqual(browsersUsing(dirs.root), []);
  });

  it('keeps their texts as text boxes placed as the page placed them, over a picture of the rest', async (t) => {
    const res = await exportAs('pptx', 'Smart deck');
    assert.equal(res.status, 0, res.stderr);
    const zip = await JSZip.loadAsync(fs.readFileSync(res.response.path));
    const slideXml = await Promise.all([1, 2, 3].map((n) => zip.file(`ppt/slides/slide${n}.xml`).async('string')));
    const runs = slideXml.map((x) => [...x.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]).join(' '));
    assert.match(runs[0], /Smart deck title/);
    assert.match(runs[0], /A subtitle drawn with utility classes/);
    assert.match(runs[1], /First card/);
    assert.match(runs[1], /SECOND CARD/, 'text-transform is applied to the text');
    assert.match(runs[1], /in bold red/);
    assert.match(slideXml[1], /<a:rPr[^>]*b="1"[^>]*>(?:(?!<\/a:r>).)*<a:solidFill><a:srgbClr val="B91C1C"/s, 'the bold red run keeps its font');
    assert.match(runs[2], /Revenue by quarter/);
    for (const x of slideXml) assert.match(x, /<p:pic>/, 'each slide has its picture');

    if (!HAVE_OFFICE) return t.skip('LibreOffice is not installed');
    if (!pdfPages) return t.skip('no PDF to compare with');
    // As LibreOffice draws the PPTX: every text is found as text (once: the picture holds none
    // of it), close to where the browser put it.
    const out = fs.mkdtempSync(path.join(dirs.root, 'office-'));
    const pages = pdfWords(convertWithOffice(res.response.path, 'pdf', out));
    assert.equal(pages.length, 3);
    for (const [i, word] of [[0, 'Smart'], [0, 'subtitle'], [1, 'First'], [1, 'SECOND'], [2, 'Revenue']]) {
      const mine = wordAt(pdfPages[i], word);
      const theirs = wordAt(pages[i], word);
      assert.ok(theirs, `"${word}" is text on slide ${i + 1}`);
      assert.equal(pages[i].words.filter((w) => w.text === word).length, 1, `"${word}" once on slide ${i + 1}`);
      // Points; 6 pt is 8 stage pixels.
      assert.ok(Math.abs(mine.x0 - theirs.x0) < 6 && Math.abs(mine.y0 - theirs.y0) < 6, `"${word}" at ${theirs.x0},${theirs.y0}, browser ${mine.x0},${mine.y0}`);
    }
    const title = pdfPixels(path.join(out, 'Smart deck.pdf'), 1, 1280, out);
    assert.ok(near(title.at(640, 600), SMART_COLOURS.title, 8), 'the picture under the texts');
  });

  // Without chart scripts the page runs no script at all; the texts are measured all the same.
  it('measures the texts of a deck without chart scripts too', async () => {
    const local = await startFakeApi({ deck: deckRecord('7c0ffee0-0000-4000-8000-000000000002', [], { smart: [smartSlides()[0]] }), cookie: COOKIE });
    try {
      const res = await runTaskFile({ type: 'export', url: 'http://127.0.0.1/pdf-maker?id=7c0ffee0-0000-4000-8000-000000000002', format: 'pptx', title: 'plain', fastapiUrl: local.origin, cookieHeader: COOKIE }, dirs);
      assert.equal(res.status, 0, res.stderr);
      const xml = await (await JSZip.loadAsync(fs.readFileSync(res.response.path))).file('ppt/slides/slide1.xml').async('string');
      assert.match(xml, /<a:t>Smart deck title<\/a:t>/);
    } finally {
      await local.close();
    }
  });

  it('lets their scripts reach nothing: no request, no socket, even through names built at run time', async () => {
    // The slide's script and picture name the first fake API, a server the deck is not read from.
    const sneaky = `<section class="relative h-[720px] w-[1280px] overflow-hidden bg-white">
      <canvas id="chart-0badf0" width="400" height="200"></canvas>
      <img src="${api.origin}/outside-picture.png">
      <script>(function () {
        new Chart(document.querySelector('#chart-0badf0'), { type: 'bar', data: { labels: ['a'], datasets: [{ data: [1] }] }, options: { responsive: false, animation: false } });
        const w = window; const f = 'fe' + 'tch'; const s = 'Web' + 'Socket'; const x = 'XMLHttp' + 'Request';
        try { w[f]('${api.origin}/leak-fetch'); } catch (e) {}
        try { new w[s]('${api.origin.replace('http', 'ws')}/leak-socket'); } catch (e) {}
        try { const r = new w[x](); r.open('GET', '${api.origin}/leak-xhr'); r.send(); } catch (e) {}
        try { const i = document.createElement('iframe'); i.src = '${api.origin}/leak-frame'; document.body.appendChild(i); } catch (e) {}
        try { w['ev' + 'al']("w[f]('${api.origin}/leak-eval')"); } catch (e) {}
      })();</script>
    </section>`;
    const local = await startFakeApi({ deck: deckRecord('7c0ffee0-0000-4000-8000-000000000001', [], { smart: [sneaky] }), cookie: COOKIE });
    try {
      const res = await runTaskFile({ type: 'export', url: 'http://127.0.0.1/pdf-maker?id=7c0ffee0-0000-4000-8000-000000000001', format: 'pdf', title: 'sneaky', fastapiUrl: local.origin, cookieHeader: COOKIE }, dirs);
      assert.equal(res.status, 0, res.stderr);
      await new Promise((r) => setTimeout(r, 300));
      // The other server stands for any host but the deck's API: neither the page nor the
      // runner asked it for anything.
      assert.deepEqual(api.seen.map((r) => r.url).filter((u) => u.startsWith('/leak') || u === '/outside-picture.png'), []);
      assert.deepEqual(local.seen.map((r) => r.url), ['/api/v1/ppt/presentation/7c0ffee0-0000-4000-8000-000000000001']);
    } finally {
      await local.close();
    }
  });

  it('leaves slides drawn from trees as they are when Smart slides share their page', async () => {
    const tree = fixtureDeck()[0];
    const browser = await Browser.launch({ env: { TEMP_DIRECTORY: dirs.temp, PATH: process.env.PATH }, tmpRoot: dirs.temp, pageScripts: true });
    try {
      const work = fs.mkdtempSync(path.join(dirs.temp, 'mixed-'));
      browser.allowFolder(work);
      const alone = path.join(work, 'alone.png');
      await renderPngs(browser, [slideSection(tree, { index: 0 })], { workDir: work, outPaths: [alone], fontCss: '', width: 1280, height: 720 });
      const smart = smartSlides();
      const { head } = await smartPageHead(smart);
      const mixed = [path.join(work, 'mixed-0.png'), path.join(work, 'mixed-1.png')];
      await renderPngs(browser, [slideSection(tree, { index: 0 }), smartSlideSection(smart[0], { index: 1 })], { workDir: work, outPaths: mixed, fontCss: '', width: 1280, height: 720, head });
      assert.equal(differingShare(readPng(alone), readPng(mixed[0]), 8), 0, 'the tree slide draws the same beside a Smart slide');
      const smartPixels = readPng(mixed[1]);
      const o = (600 * 1280 + 640) * 4;
      assert.deepEqual([...smartPixels.pixels.subarray(o, o + 3)], [0x0f, 0x76, 0x6e]);
    } finally {
      await browser.close();
    }
  });
});
