// The browser the long-lived runner shares between tasks, with Debian's Chromium: the context a
// task is handed (often the spare opened before the task came) is its own, carries nothing of
// the task before it, and is closed once the task is done.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { SharedBrowser } from '../shared_browser.mjs';
import { renderElementImages, renderPdf } from '../src/render/pages.js';
import { slideSection } from '../src/render/slide_html.js';
import { PARKED_PAGE_URL } from '../src/render/parked_page.js';
import { makePng } from './support/fixture_deck.mjs';
import { readPng } from './support/png_pixels.mjs';

function folderWithPage(root, name, html) {
  const dir = fs.mkdtempSync(path.join(root, `${name}-`));
  const file = path.join(dir, 'page.html');
  fs.writeFileSync(file, html);
  return { dir, url: pathToFileURL(file).href };
}

async function waitFor(check, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

describe('a browser shared by tasks', () => {
  let root;
  let shared;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'shared-browser-'));
    shared = new SharedBrowser({ env: { ...process.env, TEMP_DIRECTORY: root }, tasksPerBrowser: 100 });
  });
  after(() => {
    shared.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it('gives each task a fresh context that reads only the folders that task allowed', async () => {
    const first = folderWithPage(root, 'owner-a', '<title>A</title><p>deck of owner A</p>');
    const second = folderWithPage(root, 'owner-b', '<title>B</title><p>deck of owner B</p>');

    const a = shared.lease();
    const viewA = await a.started.launching;
    viewA.allowFolder(first.dir);
    const pageA = await viewA.tab();
    await pageA.goto(first.url, { waitUntil: 'load' });
    assert.equal(await pageA.title(), 'A');
    await viewA.close();
    await a.release();

    // The next task takes the spare readied meanwhile: its checks know nothing of A's folder.
    const b = shared.lease();
    const viewB = await b.started.launching;
    assert.notEqual(viewB.context, viewA.context);
    viewB.allowFolder(second.dir);
    const pageB = await viewB.tab();
    await assert.rejects(pageB.goto(first.url, { waitUntil: 'load' }), /ERR_BLOCKED_BY_CLIENT/);
    assert.deepEqual(viewB.refused, [first.url]);
    // The refused navigation still commits Chromium's error page, a moment after the refusal;
    // a navigation started before that commit would be answered by the error page's load.
    assert.ok(await waitFor(() => pageB.url().startsWith('chrome-error:')));
    await pageB.goto(second.url, { waitUntil: 'load' });
    assert.equal(await pageB.title(), 'B');
    const browser = (await shared.current.launching).browser;
    // A's context is gone from the browser once A was released.
    assert.ok(!browser.browserContexts().includes(viewA.context));
    await viewB.close();
    await b.release();
    assert.ok(await waitFor(() => !browser.browserContexts().includes(viewB.context)));
  });

  it('runs page scripts only for the task that asked for them', async () => {
    const page = folderWithPage(root, 'scripts', '<title>static</title><script>document.title = "ran"</script>');
    const titles = [];
    for (const scripts of [true, false]) {
      const lease = shared.lease();
      const view = await lease.started.launching;
      view.pageScripts = scripts;
      view.allowFolder(page.dir);
      const tab = await view.tab();
      await tab.goto(page.url, { waitUntil: 'load' });
      titles.push(await tab.title());
      // Scripts that wait for the next frame (as chart scripts do) see it come.
      if (scripts) assert.equal(await tab.evaluate('new Promise((resolve) => { requestAnimationFrame(() => resolve("frame")); setTimeout(() => resolve("no frame"), 3000); })'), 'frame');
      await view.close();
      await lease.release();
    }
    assert.deepEqual(titles, ['ran', 'static']);
  });

  // The spare's tab shows an empty parked page when the task takes it; each page of the task
  // takes that document's place without a navigation. What the task draws must be that page
  // alone: its texts and its pictures (files of its folder, named by full URLs), nothing of a
  // page shown before it, and the parked page's address refused to the task like any address
  // outside its folders.
  it('draws each page of a task in place of the parked page, which the task itself cannot load', async () => {
    const lease = shared.lease();
    const view = await lease.started.launching;
    const tab = await view.tab();
    assert.equal(tab.url(), PARKED_PAGE_URL, 'the spare was parked');
    const work = fs.mkdtempSync(path.join(root, 'task-'));
    view.allowFolder(work);
    // Large enough to leave the markup for a file of the task's folder.
    let seed = 7;
    const red = makePng(160, 100, () => [200 + ((seed = (seed * 75 + 74) % 65537) % 40), 10, 10]);
    const picture = { type: 'image', position: { x: 0, y: 0 }, size: { width: 640, height: 720 }, data: `data:image/png;base64,${red.toString('base64')}`, is_icon: false, fit: 'fill' };
    const words = { type: 'text', position: { x: 700, y: 300 }, size: { width: 500, height: 80 }, runs: [{ text: 'Owner task words' }] };
    const earlier = { type: 'text', position: { x: 700, y: 100 }, size: { width: 500, height: 80 }, runs: [{ text: 'Earlier page words' }] };
    await renderPdf(view, [slideSection({ elements: [earlier] }, { index: 0 })], { workDir: work, outPath: path.join(work, 'earlier.pdf'), fontCss: '', title: 'Earlier page' });
    const pdf = path.join(work, 'out.pdf');
    await renderPdf(view, [slideSection({ elements: [picture, words] }, { index: 0 })], { workDir: work, outPath: pdf, fontCss: '', title: 'Task page' });
    assert.equal(await tab.title(), 'Task page');
    assert.equal(tab.url(), PARKED_PAGE_URL, 'no navigation was made');
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Owner task words/);
    assert.doesNotMatch(text, /Earlier/);
    assert.ok(fs.readdirSync(work).some((f) => f.startsWith('picture-')), 'the picture was read from a file');
    execFileSync('pdftoppm', ['-png', '-r', '36', '-singlefile', pdf, path.join(work, 'page')]);
    const png = readPng(path.join(work, 'page.png'));
    const [r, g, b] = png.pixels.subarray((100 * png.width + 100) * 4, (100 * png.width + 100) * 4 + 3);
    assert.ok(r > 180 && g < 60 && b < 60, `the picture is drawn: ${[r, g, b]}`);
    // The page was not drawn on screen; a picture of an element is drawn all the same.
    assert.equal(await tab.evaluate('document.visibilityState'), 'hidden');
    const [shot] = await renderElementImages(view, [slideSection({ elements: [picture, words] }, { index: 0 })], [{ slide: 0, path: 'elements.0' }], { workDir: work, fontCss: '', scale: 0.25 });
    fs.writeFileSync(path.join(work, 'element.png'), Buffer.from(shot.replace(/^data:image\/png;base64,/, ''), 'base64'));
    const drawn = readPng(path.join(work, 'element.png'));
    assert.deepEqual([drawn.width, drawn.height], [160, 180]);
    assert.ok(drawn.pixels[0] > 180 && drawn.pixels[1] < 60, `the element picture shows the picture: ${[...drawn.pixels.subarray(0, 3)]}`);
    assert.deepEqual(view.refused, []);
    await assert.rejects(tab.goto(PARKED_PAGE_URL, { waitUntil: 'load' }), /ERR_BLOCKED_BY_CLIENT/);
    assert.deepEqual(view.refused, [PARKED_PAGE_URL]);
    await view.close();
    await lease.release();
  });
});
