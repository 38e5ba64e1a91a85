// Pictures leave the page's HTML for files beside it: each distinct picture once, the small
// ones and anything that is not a picture left where they are, and the printed PDF still showing
// every picture (a file the page may not read would print as nothing).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Browser, renderPdf, slideSection } from '@quorvalen/export-core';
import { MAX_PICTURE_PIXELS, rasterPixels, resolveImageSources } from '../src/render/image_sources.js';
import { DEFAULT_PICTURE_PIXEL_BUDGET, MAX_SVG_PICTURE_NESTING, keepPicturesWithinBudget, pictureBudgetFromEnv } from '../src/render/picture_budget.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { pageWithPictureFiles } from '../src/render/page_pictures.js';
import { makePng } from './support/fixture_deck.mjs';
import { readPng } from './support/png_pixels.mjs';
import { runTaskFile, tempTree } from './support/run_task.mjs';

// Large enough to be moved: noise keeps the PNG from compressing below the threshold.
function noisy(w, h, base) {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 9;
  return makePng(w, h, () => base.map((c) => c + next()));
}
const RED = noisy(200, 120, [220, 20, 20]);
const BLUE = noisy(200, 120, [20, 20, 220]);
const uri = (bytes, type = 'image/png') => `data:${type};base64,${bytes.toString('base64')}`;

describe('pictures of a page as files beside it', () => {
  let dirs;
  before(() => {
    dirs = tempTree('qv-page-pictures-');
  });
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  it('writes each distinct picture once and names it in place of its data', () => {
    const work = fs.mkdtempSync(path.join(dirs.temp, 'one-'));
    const small = uri(makePng(4, 4, () => [1, 2, 3]));
    const font = `data:font/woff2;base64,${'A'.repeat(9000)}`;
    const svgText = `data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg'>${'x'.repeat(9000)}</svg>`;
    const html = [
      `<img src="${uri(RED)}">`,
      `<img src="${uri(RED)}">`,
      `<div style="mask:url(&#39;${uri(BLUE)}&#39;) center/contain"></div>`,
      `<img src="${small}">`,
      `<style>@font-face{src:url(${font})}</style>`,
      `<img src="${svgText}">`,
    ].join('\n');
    const out = pageWithPictureFiles(html, work).split('\n');
    const names = out.slice(0, 3).map((line) => /picture-[0-9a-f]{32}\.png/.exec(line)?.[0]);
    assert.ok(names.every(Boolean), out.slice(0, 3).join('\n'));
    assert.equal(names[0], names[1]);
    assert.notEqual(names[0], names[2]);
    assert.deepEqual(fs.readdirSync(work).sort(), [...new Set(names)].sort());
    assert.deepEqual(fs.readFileSync(path.join(work, names[0])), RED);
    assert.deepEqual(fs.readFileSync(path.join(work, names[2])), BLUE);
    assert.equal(out[2], `<div style="mask:url(&#39;${names[2]}&#39;) center/contain"></div>`);
    // Small pictures, fonts and pictures not in base64 stay as they were.
    assert.deepEqual(out.slice(3), html.split('\n').slice(3));
  });

  it('the printed page shows the pictures it reads from its folder', async () => {
    const work = fs.mkdtempSync(path.join(dirs.temp, 'print-'));
    const pdf = path.join(work, 'slides.pdf');
    const at = (x, data) => ({ type: 'image', position: { x, y: 100 }, size: { width: 400, height: 240 }, data, is_icon: false, fit: 'fill' });
    // The red picture on two slides, the blue one on the first only.
    const sections = [
      slideSection({ elements: [at(100, uri(RED)), at(700, uri(BLUE))] }, { index: 0 }),
      slideSection({ elements: [at(100, uri(RED))] }, { index: 1 }),
    ];
    const browser = await Browser.launch({ tmpRoot: dirs.temp });
    try {
      browser.allowFolder(work);
      await renderPdf(browser, sections, { workDir: work, outPath: pdf, fontCss: '' });
    } finally {
      await browser.close();
    }
    assert.equal(fs.readdirSync(work).filter((f) => f.startsWith('picture-')).length, 2);
    execFileSync('pdftoppm', ['-png', '-r', '72', pdf, path.join(work, 'page')]);
    const pixel = (png, x, y) => [...png.pixels.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 3)];
    // 72 dpi on a 960x540 pt page: stage pixels scaled by 0.75.
    const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) < 30);
    const [first, second] = ['page-1.png', 'page-2.png'].map((f) => readPng(path.join(work, f)));
    assert.ok(near(pixel(first, 225, 165), [224, 24, 24]), `first slide, red: ${pixel(first, 225, 165)}`);
    assert.ok(near(pixel(first, 675, 165), [24, 24, 224]), `first slide, blue: ${pixel(first, 675, 165)}`);
    assert.ok(near(pixel(second, 225, 165), [224, 24, 24]), `second slide, red: ${pixel(second, 225, 165)}`);
    assert.ok(near(pixel(second, 675, 165), [255, 255, 255]), `second slide, no picture: ${pixel(second, 675, 165)}`);
  });
});

// A PNG that declares `width` x `height` pixels and carries none: the header is all a size check
// may read, and all an attacker needs to send.
function declaredPng(width, height) {
  const png = makePng(1, 1, () => [0, 0, 0]);
  png.writeUInt32BE(width, 16);
  png.writeUInt32BE(height, 20);
  return png;
}
// A JPEG whose frame header comes after 100 KB of metadata, as a camera's may.
function declaredJpeg(width, height) {
  const app = Buffer.alloc(4 + 60000);
  app.writeUInt16BE(0xffe1, 0);
  app.writeUInt16BE(60000 + 2, 2);
  const sof = Buffer.from([0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]);
  return Buffer.concat([Buffer.from([0xff, 0xd8]), app, app, sof, Buffer.from([0xff, 0xd9])]);
}

describe('pictures too large to draw', () => {
  const side = Math.ceil(Math.sqrt(MAX_PICTURE_PIXELS));
  const CASES = [
    ['a PNG declaring 20000x20000 pixels', uri(declaredPng(20000, 20000)), false],
    ['a PNG just over the limit', uri(declaredPng(side + 1, side)), false],
    ['a PNG of a 50-megapixel camera', uri(declaredPng(8660, 5774)), true],
    ['a JPEG declaring 60000x60000 behind its metadata', uri(declaredJpeg(60000, 60000), 'image/jpeg'), false],
    ['a JPEG of ordinary size behind its metadata', uri(declaredJpeg(4000, 3000), 'image/jpeg'), true],
    // An SVG's width is not pixels to decode.
    ['an SVG naming a huge size', uri(Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="90000" height="90000"/>'), 'image/svg+xml'), true],
  ];
  for (const [name, data, kept] of CASES) {
    it(`${name}: ${kept ? 'drawn' : 'a placeholder'}`, async () => {
      // Once as the deck's own inline data, once as what the resolver read from the API.
      const layout = { elements: [{ type: 'image', data, is_icon: false }, { type: 'image', data: '/app_data/images/a.png', is_icon: false }] };
      const out = await resolveImageSources(layout, async () => data);
      for (const el of out.elements) assert.equal(el.data === data, kept);
      assert.equal(layout.elements[0].data, data, 'the deck itself is left as it was');
    });
  }
});

describe('one pixel budget over every picture of an export', () => {
  it('reads the pixels each raster kind declares', () => {
    const bmp = Buffer.alloc(54);
    bmp.write('BM', 0, 'ascii');
    bmp.writeInt32LE(3000, 18);
    bmp.writeInt32LE(-2000, 22); // top-down rows
    const box = (type, body) => {
      const head = Buffer.alloc(8);
      head.writeUInt32BE(8 + body.length);
      head.write(type, 4, 'ascii');
      return Buffer.concat([head, body]);
    };
    const ispe = (w, h) => {
      const b = Buffer.alloc(12);
      b.writeUInt32BE(w, 4);
      b.writeUInt32BE(h, 8);
      return box('ispe', b);
    };
    // The picture and its larger tile grid: a decoder allocates for the larger.
    const avif = Buffer.concat([box('ftyp', Buffer.from('avif\0\0\0\0mif1', 'ascii')), box('meta', Buffer.concat([ispe(640, 480), ispe(8000, 8000)]))]);
    const CASES = [
      ['PNG', uri(declaredPng(640, 480)), 640 * 480],
      ['JPEG, frame header after 120 KB of metadata', uri(declaredJpeg(4000, 3000), 'image/jpeg'), 12_000_000],
      ['BMP', uri(bmp, 'image/bmp'), 6_000_000],
      ['AVIF', uri(avif, 'image/avif'), 64_000_000],
      ['SVG: drawn at its box size', uri(Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="90000" height="90000"/>'), 'image/svg+xml'), 0],
      ['bytes no decoder reads', uri(Buffer.from('not a picture')), 0],
    ];
    for (const [name, data, pixels] of CASES) assert.equal(rasterPixels(data), pixels, name);
  });

  // Pictures inside SVG are decoded by the browser like any other: an SVG element's markup, SVG
  // pictures (in base64 or percent-escaped, nested), Smart slides' inline SVG with its base64
  // broken into lines. A budget of three pictures: the first three roads take it, the next
  // ones are left out, and one drawn again costs nothing more.
  it('counts the pictures inside SVG in the same budget', () => {
    const png = (r, g, b) => makePng(100, 100, () => [r, g, b]).toString('base64');
    const [A, B, C, D, E, F] = [png(200, 0, 0), png(0, 200, 0), png(0, 0, 200), png(200, 200, 0), png(0, 200, 200), png(200, 0, 200)];
    const svg = (inner) => `<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><image width="100" height="100" href="${inner}"/></svg>`;
    const svgUri = (inner) => `data:image/svg+xml;base64,${Buffer.from(svg(inner)).toString('base64')}`;
    const raster = (b64) => `data:image/png;base64,${b64}`;
    let nested = raster(F);
    for (let i = 0; i <= MAX_SVG_PICTURE_NESTING; ++i) nested = svgUri(nested);
    const layout = (el) => ({ components: [{ id: 'c', elements: [el] }] });
    const slides = [
      { layout: layout({ type: 'svg', svg: svg(raster(A)) }) },
      { layout: layout({ type: 'image', data: svgUri(raster(B)) }) },
      { layout: layout({ type: 'infographic', data: { items: [{ heading: 'x', icon: { url: svgUri(raster(C)) } }] } }) },
      { html: `<section><svg><image href="DATA:image/PNG;base64,${D.replace(/.{76}/g, '$&\n')}"/></svg></section>` },
      { html: `<section><img src="data:image/svg+xml,${encodeURIComponent(svg(raster(E)))}"></section>` },
      { html: `<section><img src="${nested}"></section>` },
      { html: `<section><svg><image href="${raster(A)}"/></svg></section>` },
    ];
    const warnings = [];
    keepPicturesWithinBudget(slides, 30_000, warnings);
    assert.deepEqual(warnings.map((w) => Number(/of slide (\d+)/.exec(w)[1])), [4, 5, 6], warnings.join('\n'));
    assert.match(warnings[2], /nests SVG pictures/);
    const drawn = (i) => JSON.stringify(slides[i]);
    assert.ok(drawn(0).includes(A) && drawn(6).includes(A), 'the first picture is drawn where it is named, twice');
    assert.equal(slides[1].layout.components[0].elements[0].data, svgUri(raster(B)));
    assert.equal(slides[2].layout.components[0].elements[0].data.items[0].icon.url, svgUri(raster(C)));
    assert.ok(!drawn(3).includes(D.slice(0, 76)), 'the picture past the budget is gone');
    assert.ok(!drawn(4).includes(encodeURIComponent(E.slice(0, 60))), 'so is the escaped one');
    assert.ok(!drawn(5).includes(nested), 'and the one nested too deep');
  });

  it('the setting is read as a positive whole number, else the default', () => {
    for (const [value, want] of [['5000', 5000], [' 70 ', 70], ['0', DEFAULT_PICTURE_PIXEL_BUDGET], ['-3', DEFAULT_PICTURE_PIXEL_BUDGET], ['1e400', DEFAULT_PICTURE_PIXEL_BUDGET], ['lots', DEFAULT_PICTURE_PIXEL_BUDGET], [undefined, DEFAULT_PICTURE_PIXEL_BUDGET]])
      assert.equal(pictureBudgetFromEnv({ EXPORT_MAX_PICTURE_PIXELS: value }), want, String(value));
  });

  // Seven slides, each with a picture of 100 x 100 pixels reached by another road, and a budget
  // of three pictures: a road the budget does not see would let one more through, or one too few.
  it('counts uploads, kept copies, template files, inline data and Smart slides alike, in the deck order', async () => {
    const dirs = tempTree('qv-picture-budget-');
    const COOKIE = 'session=budget';
    const colour = (r, g, b) => makePng(100, 100, () => [r, g, b]);
    const png = (bytes) => ({ type: 'image/png', bytes });
    const UPLOAD = colour(200, 30, 30);
    const assets = {
      '/app_data/images/upload.png': png(UPLOAD),
      '/app_data/images/kept-copy.png': png(colour(30, 200, 30)),
      '/static/templates/general/photo.png': png(colour(30, 30, 200)),
      '/app_data/images/smart.png': png(colour(200, 200, 30)),
      '/app_data/images/smart-background.png': png(colour(30, 200, 200)),
    };
    const picture = (data) => ({ id: 'p', elements: [{ type: 'image', position: { x: 0, y: 0 }, size: { width: 1280, height: 720 }, data, is_icon: false, fit: 'fill' }] });
    const deck = deckRecord(
      'budget-deck',
      [
        picture('/app_data/images/upload.png'),
        picture('http://pictures.example/photo.png'),
        picture('/static/templates/general/photo.png'),
        picture(uri(colour(200, 30, 200))),
        picture('/app_data/images/upload.png'),
      ],
      {
        smart: [
          '<section style="width:1280px;height:720px"><img src="/app_data/images/smart.png" style="width:1280px;height:720px"></section>',
          `<section style="width:1280px;height:720px;background-image:url('/app_data/images/smart-background.png')"></section>`,
        ],
      },
    );
    const api = await startFakeApi({ deck, assets, cookie: COOKIE });
    try {
      const res = await runTaskFile(
        {
          type: 'export', format: 'pdf', title: 'Budget', url: `http://127.0.0.1/pdf-maker?id=${deck.id}`, fastapiUrl: api.origin, cookieHeader: COOKIE,
          pictureSources: { 'http://pictures.example/photo.png': '/app_data/images/kept-copy.png' },
        },
        dirs,
        { EXPORT_MAX_PICTURE_PIXELS: '30000' },
      );
      assert.equal(res.status, 0, res.stderr);
      const left = res.response.warnings.filter((w) => /EXPORT_MAX_PICTURE_PIXELS/.test(w)).map((w) => Number(/of slide (\d+)/.exec(w)[1]));
      // 1-3 take the budget, 4 is past it, 5 is the picture of 1 again, 6 and 7 are past it.
      assert.deepEqual(left, [4, 6, 7], res.response.warnings.join('\n'));
      execFileSync('pdftoppm', ['-png', '-r', '18', res.response.path, path.join(dirs.temp, 'page')]);
      const pages = fs.readdirSync(dirs.temp).filter((f) => /^page-\d+\.png$/.test(f)).sort();
      const middle = (f) => {
        const p = readPng(path.join(dirs.temp, f));
        const o = ((p.height >> 1) * p.width + (p.width >> 1)) * 4;
        return [...p.pixels.subarray(o, o + 3)];
      };
      const near = (got, want) => got.every((c, i) => Math.abs(c - want[i]) < 30);
      assert.ok(near(middle(pages[0]), [200, 30, 30]), `slide 1 draws the upload: ${middle(pages[0])}`);
      assert.ok(near(middle(pages[4]), [200, 30, 30]), `slide 5 draws it again: ${middle(pages[4])}`);
      assert.ok(!near(middle(pages[3]), [200, 30, 200]), `slide 4 is the placeholder: ${middle(pages[3])}`);
    } finally {
      await api.close();
      fs.rmSync(dirs.root, { recursive: true, force: true });
    }
  });
});
