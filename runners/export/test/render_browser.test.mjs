// The runner run as the server runs it, with Debian's Chromium: PDF and slide images of a deck
// that uses every element kind, what users see in both, bad input, and no request leaving the
// machine.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Browser, renderPngs, screenshotPngs, slideSection, smartSlideSection } from '@quorvalen/export-core';
import { pptxDeck } from '../src/tasks/export.js';
import { fixtureDeck, fixtureTexts, makePng } from './support/fixture_deck.mjs';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { differingShare, readPng } from './support/png_pixels.mjs';
import { browsersUsing, RUNNER_DIR, runTaskFile, tempTree } from './support/run_task.mjs';
import JSZip from 'jszip';

const DECK_ID = '3f2b8c1e-0000-4000-8000-00000000abcd';
const COOKIE = 'session=test';
const NOTES = ['Welcome everyone', 'Walk through the numbers'];
const SMART = '<section class="relative h-[720px] w-[1280px] overflow-hidden" style="background:#0F766E"><h1 style="color:#FFFFFF;font-size:64px;margin:80px">Smart slide heading</h1></section>';

// Pictures drawn by two roads differ only at the edges of glyphs and thin lines (anti-aliasing):
// at most this share of pixels by more than this much in a channel.
const PICTURE_TOLERANCE = 48;
const PICTURE_SHARE = 0.02;

function pdfInfo(file) {
  const text = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return { pages: Number(/Pages:\s+(\d+)/.exec(text)[1]), size: /Page size:\s+([\d.]+ x [\d.]+) pts/.exec(text)[1] };
}

describe('drawing a deck', () => {
  let dirs;
  let api;
  let layouts;
  before(async () => {
    dirs = tempTree();
    layouts = fixtureDeck();
    // The picture of the first slide comes from the API as a path, like a stored upload.
    layouts[0].components[0].elements[3].data = '/app_data/images/photo.png';
    const photo = makePng(32, 20, (x) => [200, 40 + x * 5, 60]);
    api = await startFakeApi({ deck: deckRecord(DECK_ID, layouts, { notes: NOTES, smart: [SMART] }), assets: { '/app_data/images/photo.png': { type: 'image/png', bytes: photo } }, cookie: COOKIE });
  });
  after(async () => {
    await api.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  let pdfPath;
  let pptxPath;
  it('exports a PDF with one 960x540 pt page per slide and every text as text', async () => {
    const url = `http://127.0.0.1/pdf-maker?id=${DECK_ID}&fastapiUrl=${encodeURIComponent(api.origin)}`;
    const res = await runTaskFile({ type: 'export', url, format: 'pdf', title: 'Fixture deck', fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
    assert.equal(res.status, 0, res.stderr);
    pdfPath = res.response.path;
    assert.equal(pdfPath, path.join(dirs.appData, 'exports', 'Fixture deck.pdf'));
    assert.deepEqual(pdfInfo(pdfPath), { pages: layouts.length + 1, size: '960 x 540' });
    const text = execFileSync('pdftotext', ['-layout', pdfPath, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    for (const t of [...fixtureTexts(), 'Smart slide heading']) assert.ok(text.includes(t), `"${t}" missing from the PDF text`);
    assert.ok(api.seen.some((r) => r.url === '/app_data/images/photo.png' && r.cookie === COOKIE), 'the picture was read through the API');
    assert.deepEqual(browsersUsing(dirs.root), []);
  });

  it('exports an editable PPTX through the PPTX writer, with its texts, notes and pictures', async (t) => {
    if (!fs.existsSync(path.join(RUNNER_DIR, 'src/pptx_export/index.js'))) return t.skip('no PPTX writer in this tree');
    const url = `http://127.0.0.1/pdf-maker?id=${DECK_ID}#exportCookie=${encodeURIComponent(COOKIE)}`;
    const res = await runTaskFile({ type: 'export', url, format: 'pptx', title: 'Fixture deck', fastapiUrl: api.origin, cookieHeader: null }, dirs);
    assert.equal(res.status, 0, res.stderr);
    assert.equal(res.response.path, path.join(dirs.appData, 'exports', 'Fixture deck.pptx'));
    pptxPath = res.response.path;
    const zip = await JSZip.loadAsync(fs.readFileSync(res.response.path));
    const names = Object.keys(zip.files);
    assert.equal(names.filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).length, layouts.length + 1);
    const slideXml = (await Promise.all(names.filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).map((n) => zip.file(n).async('string')))).join('');
    const runs = [...slideXml.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]).join(' ');
    for (const t of ['Quarterly', 'Results by region', 'Revenue grew in every region', 'Thank you']) assert.ok(runs.includes(t), `"${t}" is not in a text run`);
    const notes = (await Promise.all(names.filter((n) => /^ppt\/notesSlides\/.*\.xml$/.test(n)).map((n) => zip.file(n).async('string')))).join('');
    for (const n of NOTES) assert.ok(notes.includes(n), `notes "${n}" missing`);
    // Pictures the writer asked for were drawn by the renderer and embedded.
    assert.ok(names.some((n) => n.startsWith('ppt/media/')));
  });

  it('keeps the elements of its PPTX through a conversion back: same kinds, places within 2 px', async (t) => {
    if (!pptxPath) return t.skip('no PPTX was exported');
    const res = await runTaskFile({ type: 'pptx-to-json', pptx_path: pptxPath }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const back = JSON.parse(fs.readFileSync(res.response.path, 'utf8')).layouts;
    assert.equal(back.length, layouts.length + 1);
    const { walkLayout } = await import('../src/pptx_export/layout_walk.js');
    // Vectors have no box of their own: the bounds of their points, in their parent's space.
    const boxOf = (it) => {
      if (it.element.type !== 'vector') return it.box;
      const pts = it.element.points ?? [];
      const xs = pts.map((p) => p.x);
      const ys = pts.map((p) => p.y);
      return { x: it.origin.x + Math.min(...xs), y: it.origin.y + Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
    };
    // What each kind becomes in a PPTX: pictures for what has no native form.
    const expected = (el) => {
      if (el.type === 'math' || el.type === 'svg' || (el.type === 'image' && el.is_icon)) return ['image'];
      if (el.type === 'infographic') return ['image', 'group'];
      if (el.type === 'text-list') return ['text-list', 'text'];
      return [el.type];
    };
    const structural = new Set(['container', 'flex', 'grid', 'group', 'list-view', 'grid-view']);
    let total = 0;
    const lost = [];
    layouts.forEach((layout, i) => {
      const mine = back[i] ? walkLayout(back[i]).map((it) => ({ type: it.element.type, box: boxOf(it) })) : [];
      for (const it of walkLayout(layout)) {
        if (structural.has(it.element.type)) continue;
        total++;
        const a = boxOf(it);
        const near = (b) => b && Math.abs(a.x - b.x) <= 2 && Math.abs(a.y - b.y) <= 2 && Math.abs(a.w - b.w) <= 2 && Math.abs(a.h - b.h) <= 2;
        const kept = mine.some((m) => expected(it.element).includes(m.type) && near(m.box));
        // An infographic the writer draws as native shapes comes back as those shapes, inside its box.
        const inside = (b) => b && b.x >= a.x - 2 && b.y >= a.y - 2 && b.x + b.w <= a.x + a.w + 2 && b.y + b.h <= a.y + a.h + 2;
        const drawn = it.element.type === 'infographic' && mine.filter((m) => inside(m.box)).length >= 2;
        if (!kept && !drawn) lost.push(`slide ${i + 1} ${it.path.join('.')} ${it.element.type}`);
      }
    });
    assert.ok(lost.length <= total * 0.05, `${lost.length} of ${total} elements lost: ${lost.join(', ')}`);
  });

  it('draws slide images that show what the PDF shows', async () => {
    // The same trees as the server sends them: the picture already inlined.
    const jsons = fixtureDeck();
    const res = await runTaskFile({ type: 'json-to-images', jsons, width: 1280, height: 720 }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const paths = res.response.file_paths;
    assert.equal(paths.length, jsons.length);
    const pages = path.join(dirs.root, 'pages');
    execFileSync('pdftoppm', ['-png', '-r', '96', pdfPath, pages]);
    const pageFiles = fs.readdirSync(dirs.root).filter((f) => f.startsWith('pages')).sort();
    paths.forEach((p, i) => {
      const png = readPng(p);
      assert.deepEqual([png.width, png.height], [1280, 720]);
      // The first slide's picture differs on purpose (a different bitmap came from the API).
      if (i === 0) return;
      const share = differingShare(png, readPng(path.join(dirs.root, pageFiles[i])));
      assert.ok(share < 0.02, `slide ${i + 1}: ${(share * 100).toFixed(2)}% of pixels differ from the PDF page`);
    });
  });

  it('draws slide pictures from the printed slides that match screenshots of the same page', async () => {
    // Gradients, shadows, rounded pictures, SVG charts, infographics and text of every kind:
    // the printed page rasterised by poppler against Chromium's own screenshots.
    const jsons = fixtureDeck();
    const sections = jsons.map((l, i) => slideSection(l, { index: i }));
    const workDir = fs.mkdtempSync(path.join(dirs.temp, 'pictures-'));
    const out = (name) => jsons.map((_, i) => path.join(workDir, `${name}-${i + 1}.png`));
    const browser = await Browser.launch({ tmpRoot: dirs.temp });
    try {
      browser.allowFolder(workDir);
      await screenshotPngs(browser, sections, { workDir, outPaths: out('shot'), fontCss: '', width: 1280, height: 720 });
      await renderPngs(browser, sections, { workDir, outPaths: out('print'), fontCss: '', width: 1280, height: 720 });
    } finally {
      await browser.close();
    }
    const at = (img, x, y) => [...img.pixels.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 3)];
    // The star icon is its colour through the icon's shape (a mask): the corners of its box
    // stay the slide's ground, its middle is the colour.
    const first = readPng(out('print')[0]);
    assert.deepEqual(at(first, 43, 493), [0xf8, 0xfa, 0xfc], 'the corner of the icon box is the ground');
    assert.deepEqual(at(first, 72, 522), [0xf5, 0x9e, 0x0b], 'the middle of the star is its colour');
    out('print').forEach((file, i) => {
      const printed = readPng(file);
      const shot = readPng(out('shot')[i]);
      assert.deepEqual([printed.width, printed.height], [1280, 720]);
      const share = differingShare(printed, shot, PICTURE_TOLERANCE);
      assert.ok(share < PICTURE_SHARE, `slide ${i + 1}: ${(share * 100).toFixed(2)}% of pixels differ from the screenshot`);
    });
  });

  it('scales slide images to the size asked for', async () => {
    const res = await runTaskFile({ type: 'json-to-images', jsons: fixtureDeck().slice(0, 2), width: 640, height: 360 }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const [a, b] = res.response.file_paths.map(readPng);
    assert.deepEqual([a.width, a.height, b.width, b.height], [640, 360, 640, 360]);
    // The title bar of the first slide still spans the top of the picture.
    const at = (img, x, y) => [...img.pixels.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 3)];
    assert.deepEqual(at(a, 600, 10), [0x1e, 0x3a, 0x8a]);
  });

  it('draws texts in the fonts the task gives, as data URIs or as rules with file: URLs', async () => {
    const mono = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
    const slide = (family) => ({ id: family, elements: [{ type: 'text', position: { x: 40, y: 40 }, size: { width: 1200, height: 200 }, runs: [{ text: 'Brand typeface 0123 iiii WWWW' }], font: { size: 64, family } }] });
    const fonts = { Brand: `data:font/ttf;base64,${fs.readFileSync(mono).toString('base64')}`, css: `@font-face{font-family:'Ruled';src:url('file://${mono}')}` };
    const res = await runTaskFile({ type: 'json-to-images', jsons: [slide('Brand'), slide('Ruled'), slide('Unknown Family')], width: 1280, height: 720, fonts }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const [brand, ruled, fallback] = res.response.file_paths.map((p) => fs.readFileSync(p));
    assert.ok(brand.equals(ruled), 'both forms load the same face');
    assert.ok(!brand.equals(fallback), 'an unknown family falls back to another face');
  });

  it('reports a text that does not fit its box', async () => {
    const long = { type: 'text', position: { x: 10, y: 10 }, size: { width: 200, height: 40 }, runs: [{ text: 'A long text that needs several lines at this size. '.repeat(4) }], font: { size: 20 }, decorative: false, name: 'long' };
    const cut = { ...long, position: { x: 300, y: 10 }, font: { size: 20, ellipsis: true }, name: 'cut' };
    const res = await runTaskFile({ type: 'json-to-images', jsons: [{ id: 'x', elements: [long, cut] }], width: 1280, height: 720 }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const overflow = res.response.text_overflow;
    assert.deepEqual(overflow.map((o) => o.path), ['elements.0'], 'the ellipsis text was cut to fit, the other reported');
    assert.ok(overflow[0].content.height > 40);
    assert.match(res.stderr, /text does not fit: slide 1 elements\.0/);
  });
});

describe('pictures for the PPTX writer', () => {
  let dirs;
  before(() => (dirs = tempTree()));
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  it('draws the elements it asks for alone, at twice their size, on a transparent ground', async () => {
    const layout = fixtureDeck()[4]; // progress bar, gauge, gantt, timeline; each 610x330
    const slides = [{ layout, html: null, notes: 'n' }, { layout: null, html: SMART, notes: null }];
    const sections = [slideSection(layout, { index: 0 }), smartSlideSection(SMART, { index: 1 })];
    const writer = { elementsNeedingImages: (tree) => (tree === layout ? [['components', 0, 'elements', 1]] : []) };
    const workDir = fs.mkdtempSync(path.join(dirs.temp, 'work-'));
    const browser = await Browser.launch({ tmpRoot: dirs.temp });
    let deck;
    try {
      browser.allowFolder(workDir);
      deck = await pptxDeck(browser, writer, slides, sections, { workDir, fontCss: '', title: 'T', fonts: null });
    } finally {
      await browser.close();
    }
    const decode = (uri) => {
      const file = path.join(workDir, `${Math.random()}.png`);
      fs.writeFileSync(file, Buffer.from(uri.replace(/^data:image\/png;base64,/, ''), 'base64'));
      return readPng(file);
    };
    const gauge = decode(deck.slides[0].elementImages['components.0.elements.1']);
    assert.deepEqual([gauge.width, gauge.height], [1220, 660]);
    const alpha = (img, x, y) => img.pixels[(y * img.width + x) * 4 + 3];
    assert.equal(alpha(gauge, 2, 2), 0, 'outside the dial nothing is drawn');
    assert.equal(alpha(gauge, 610, 40), 255, 'the dial itself is opaque');
    assert.equal(deck.slides[0].image, null);
    const smart = decode(deck.slides[1].image);
    assert.deepEqual([smart.width, smart.height], [1280, 720]);
    assert.deepEqual([...smart.pixels.subarray(0, 3)], [0x0f, 0x76, 0x6e], 'the smart slide is its own HTML');
    assert.deepEqual(deck.slides.map((s) => s.notes), ['n', null]);
  });
});

describe('bad input', () => {
  let dirs;
  before(() => (dirs = tempTree()));
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  const failing = [
    [{ type: 'html-to-pdf' }, /unknown task type: "html-to-pdf"/],
    [{ type: 'json-to-images', jsons: [], width: 10, height: 10 }, /non-empty "jsons"/],
    [{ type: 'json-to-images', jsons: [{}], width: 0, height: 10 }, /positive width/],
    [{ type: 'export', url: 'http://127.0.0.1/pdf-maker?id=1', format: 'docx' }, /unknown export format/],
    [{ type: 'pptx-to-json', pptx_path: '/nonexistent.pptx' }, /PPTX not found/],
  ];
  for (const [task, message] of failing) {
    it(`fails with a message: ${JSON.stringify(task).slice(0, 60)}`, async () => {
      const res = await runTaskFile(task, dirs);
      assert.equal(res.status, 1);
      assert.match(res.stderr, message);
      assert.equal(res.response, null);
    });
  }

  it('draws a slide with unknown kinds, missing pictures and a broken font, showing placeholders', async () => {
    const jsons = [{ id: 'bad', elements: [
      { type: 'hologram', position: { x: 0, y: 0 }, size: { width: 300, height: 200 } },
      { type: 'image', position: { x: 400, y: 0 }, size: { width: 300, height: 200 }, data: '/app_data/images/missing.png', is_icon: false },
      { type: 'text', position: { x: 0, y: 300 }, size: { width: 600, height: 100 }, runs: [{ text: 'Still drawn', font: { family: 'Broken' } }] },
    ] }];
    const fonts = { Broken: `data:font/ttf;base64,${Buffer.from('not a font').toString('base64')}` };
    const res = await runTaskFile({ type: 'json-to-images', jsons, width: 1280, height: 720, fonts }, dirs);
    assert.equal(res.status, 0, res.stderr);
    assert.ok(res.response.warnings.some((w) => w.includes('Broken')), JSON.stringify(res.response.warnings));
    const png = readPng(res.response.file_paths[0]);
    // Placeholders are hatched grey, not white.
    const at = (x, y) => png.pixels[(y * png.width + x) * 4];
    assert.ok(at(150, 100) < 250 && at(550, 100) < 250);
    assert.deepEqual(browsersUsing(dirs.root), []);
  });

  it('says what is missing when poppler is not installed, and leaves no browser behind', async () => {
    const res = await runTaskFile({ type: 'json-to-images', jsons: fixtureDeck().slice(0, 2), width: 1280, height: 720 }, dirs, { PATH: path.join(dirs.root, 'no-tools') });
    assert.equal(res.status, 1);
    assert.match(res.stderr, /slide pictures could not be made with pdftoppm: it is not installed \(poppler-utils\)/);
    assert.deepEqual(browsersUsing(dirs.root), []);
  });

  it('starts the browser again when it dies while starting, and gives up after three tries', async () => {
    // A stand-in executable that crashes on its first starts (as the single browser process
    // sometimes does under heavy load), then hands over to the real browser.
    const count = path.join(dirs.root, 'starts');
    const chromium = ['/usr/lib/chromium/chromium-headless-shell', '/usr/bin/chromium'].find((f) => fs.existsSync(f));
    const crashingBrowser = (crashes) => {
      const script = path.join(dirs.root, `crashing-browser-${crashes}.sh`);
      fs.writeFileSync(script, `#!/bin/sh\necho x >> '${count}'\n[ "$(wc -l < '${count}')" -le ${crashes} ] && kill -SEGV $$\nexec '${chromium}' "$@"\n`, { mode: 0o755 });
      return { ...process.env, PUPPETEER_EXECUTABLE_PATH: script };
    };
    const starts = () => fs.readFileSync(count, 'utf8').split('\n').filter(Boolean).length;

    const browser = await Browser.launch({ env: crashingBrowser(1), tmpRoot: dirs.root });
    await browser.close();
    assert.equal(starts(), 2);

    fs.rmSync(count);
    await assert.rejects(Browser.launch({ env: crashingBrowser(5), tmpRoot: dirs.root }), /Chromium ended at start .*SIGSEGV/);
    assert.equal(starts(), 3);
    assert.deepEqual(browsersUsing(dirs.root), []);
  });

  it('ends the browser when the runner is stopped', async () => {
    const res = await runTaskFile({ type: 'json-to-images', jsons: fixtureDeck(), width: 1280, height: 720 }, dirs, { QUORVALEN_RUNNER_LIMIT_MS: '1' });
    assert.equal(res.status, 1);
    assert.match(res.stderr, /stopped after 1 ms/);
    assert.deepEqual(browsersUsing(dirs.root), []);
  });
});

// The traced calls that send something to another host: any datagram or stream to a
// non-loopback address, and any DNS query. A datagram socket's connect() alone sends nothing
// (Chromium uses one to learn whether IPv6 is routable), so it does not count.
function packetsLeaving(trace) {
  const datagram = new Set();
  const out = [];
  const pending = new Set();
  for (const line of trace.split('\n')) {
    const pid = line.split(' ')[0];
    const sock = /socket\(AF_INET6?, SOCK_DGRAM[^)]*\)\s+=\s+(\d+)/.exec(line);
    if (sock) datagram.add(sock[1]);
    // strace splits a call that another thread interrupted into two lines.
    if (/socket\(AF_INET6?, SOCK_DGRAM.*<unfinished/.test(line)) pending.add(pid);
    const resumed = /<\.\.\. socket resumed>.*=\s+(\d+)/.exec(line);
    if (resumed && pending.delete(pid)) datagram.add(resumed[1]);
    const inet = /(connect|sendto|sendmsg|sendmmsg)\((\d+),.*sa_family=AF_INET6?, sin6?_port=htons\((\d+)\)/.exec(line);
    if (!inet || /inet_addr\("127\.|"::1"/.test(line)) continue;
    const [, call, fd, port] = inet;
    if (call === 'connect' && datagram.has(fd) && port !== '53') continue;
    out.push(line.trim());
  }
  return out;
}

describe('no request leaves the machine', () => {
  let dirs;
  before(() => (dirs = tempTree()));
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  it('refuses outside requests and makes no DNS lookup', async () => {
    // Chromium runs under strace, which records every socket it connects or sends to.
    const trace = path.join(dirs.root, 'trace');
    const wrapper = path.join(dirs.root, 'chromium-traced');
    const real = fs.existsSync('/usr/lib/chromium/chromium-headless-shell') ? '/usr/lib/chromium/chromium-headless-shell' : '/usr/bin/chromium';
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec strace -f -qq -e trace=socket,connect,sendto,sendmsg,sendmmsg -o ${trace} ${real} "$@"\n`, { mode: 0o755 });
    const page = path.join(dirs.root, 'page');
    fs.mkdirSync(page);
    fs.writeFileSync(path.join(page, 'index.html'), `<!DOCTYPE html><html><head><link rel="dns-prefetch" href="//prefetch.example.com"><link rel="preconnect" href="https://preconnect.example.net"></head><body>
      <img id="outside" src="http://images.example.org/picture.png"><a href="https://link.example.com/">link</a>
      <script>
        fetch('https://api.example.com/data').catch(() => {});
        // A WebSocket does not go through request interception: only the resolver rule keeps
        // its host from being looked up.
        try { new WebSocket('wss://socket.example.com/live'); } catch (e) {}
      </script></body></html>`);
    // Slide pages run no scripts; this page does, to try what a hostile page could.
    const browser = await Browser.launch({ env: { PUPPETEER_EXECUTABLE_PATH: wrapper, TEMP_DIRECTORY: dirs.temp, PATH: process.env.PATH }, tmpRoot: dirs.temp, pageScripts: true });
    let loaded;
    try {
      browser.allowFolder(page);
      const tab = await browser.tab();
      await tab.goto(`file://${path.join(page, 'index.html')}`, { waitUntil: 'load' });
      await new Promise((r) => setTimeout(r, 1500));
      loaded = await tab.evaluate(() => document.getElementById('outside').naturalWidth);
    } finally {
      await browser.close();
    }
    assert.equal(loaded, 0, 'the outside picture was not loaded');
    assert.ok(browser.refused.includes('http://images.example.org/picture.png'));
    assert.deepEqual(packetsLeaving(fs.readFileSync(trace, 'utf8')), []);
  });
});
