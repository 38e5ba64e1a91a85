// Pictures leave the page's HTML for files beside it: each distinct picture once, the small
// ones and anything that is not a picture left where they are, and the printed PDF still showing
// every picture (a file the page may not read would print as nothing).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Browser, renderPdf, slideSection } from '@quorvalen/export-core';
import { pageWithPictureFiles } from '../src/render/page_pictures.js';
import { makePng } from './support/fixture_deck.mjs';
import { readPng } from './support/png_pixels.mjs';
import { tempTree } from './support/run_task.mjs';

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
