// Pictures that fill their box by cropping are redrawn whole under a clip before printing (the
// crop is what made printing slow). What users see must not change: each case is drawn as the
// browser crops it and again after the change, and the two pictures are compared, as are the
// places of every element on the slide.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { Browser, pageHtml, slideSection } from '@quorvalen/export-core';
import { uncropCoverPictures } from '../src/render/cover_pictures.js';
import { makePng } from './support/fixture_deck.mjs';
import { differingShare, readPng } from './support/png_pixels.mjs';
import { tempTree } from './support/run_task.mjs';

// A wide picture whose every region is told apart: quadrants of their own colour, a gradient
// across, and a mark off the centre, so a crop moved by a few pixels shows.
const WIDE = `data:image/png;base64,${makePng(320, 160, (x, y) => [x < 160 ? 220 : 30, y < 80 ? 200 : 40, (x * 255) / 320]).toString('base64')}`;
const TALL = `data:image/png;base64,${makePng(90, 300, (x, y) => (Math.abs(x - 30) < 8 && Math.abs(y - 200) < 8 ? [255, 255, 255] : [y % 256, x * 2, y < 150 ? 200 : 20])).toString('base64')}`;

const pic = (data, w, h, more = {}) => ({ type: 'image', position: { x: 40, y: 40 }, size: { width: w, height: h }, data, is_icon: false, ...more });

// [name, elements of the slide, pictures the change applies to]
const CASES = [
  ['centred crop of a wide picture in a square', [pic(WIDE, 300, 300)], 1],
  ['focus at the top left and at the bottom right', [pic(WIDE, 300, 300, { focus_x: 0, focus_y: 0 }), pic(WIDE, 300, 300, { position: { x: 400, y: 40 }, focus_x: 100, focus_y: 100 })], 2],
  ['focus as fractions on a tall picture in a wide box', [pic(TALL, 600, 160, { focus_x: 0.25, focus_y: 0.8 })], 1],
  ['zoomed around the focus, with rounded corners', [pic(WIDE, 280, 300, { crop_scale: 1.6, focus_x: 0.3, focus_y: 0.7, border_radius: 40 })], 1],
  ['cut to a circle', [pic(TALL, 200, 340, { clip_path: 'circle(40%)', focus_x: 0.9 })], 1],
  ['contain and fill are left alone', [pic(WIDE, 300, 300, { fit: 'contain' }), pic(WIDE, 300, 300, { position: { x: 400, y: 40 }, fit: 'fill' })], 0],
  ['a picture of its box shape needs no change', [pic(WIDE, 320, 160)], 0],
  [
    'pictures in a row of a flex box; the one without a size of its own takes its own shape',
    [{ type: 'flex', position: { x: 40, y: 40 }, size: { width: 700, height: 240 }, direction: 'row', gap: 10, children: [
      { type: 'image', data: TALL, is_icon: false, size: { width: 200, height: 220 } },
      { type: 'image', data: WIDE, is_icon: false },
      { type: 'text', text: 'after the pictures', size: { width: 150, height: 40 } },
    ] }],
    1,
  ],
];

describe('pictures cropped to their box', () => {
  let dirs;
  let browser;
  before(async () => {
    dirs = tempTree();
    browser = await Browser.launch({ env: process.env, tmpRoot: dirs.temp });
    browser.allowFolder(dirs.root);
  });
  after(async () => {
    await browser?.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  const places = (page) => page.evaluate(`[...document.querySelectorAll('[data-path]')].map((e) => { const r = e.getBoundingClientRect(); return [e.dataset.path, r.x, r.y, r.width, r.height].join(' '); })`);
  const shot = async (page, name) => {
    const file = path.join(dirs.root, `${name}.png`);
    fs.writeFileSync(file, await page.screenshot({ type: 'png' }));
    return readPng(file);
  };

  CASES.forEach(([name, elements, changed], k) => {
    it(name, async () => {
      const file = path.join(dirs.root, `case-${k}.html`);
      fs.writeFileSync(file, pageHtml([slideSection({ elements }, { index: 0 })]));
      const page = await browser.tab();
      if (k === 0) await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
      await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
      const cropped = await shot(page, `case-${k}-cropped`);
      const placedBefore = await places(page);
      assert.equal(await page.evaluate(`(${uncropCoverPictures})()`), changed);
      const whole = await shot(page, `case-${k}-whole`);
      assert.deepEqual(await places(page), placedBefore);
      // Resampling the whole picture rather than its cut-out may move a colour edge by a pixel.
      assert.ok(differingShare(cropped, whole, 24) < 0.001, `differs: ${differingShare(cropped, whole, 24)}`);
    });
  });
});
