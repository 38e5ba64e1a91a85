import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { convertPptxToJson } from '../src/pptx_to_json/index.js';
import { templatePackage, templateBoxes } from './support/template_package.mjs';
import { tmpDir } from './pptx_tools.mjs';

async function convert(options) {
  const dir = tmpDir('qv-slots-');
  const file = path.join(dir, 'template.pptx');
  fs.writeFileSync(file, await templatePackage(options));
  return convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') });
}

const near = (a, b, tol = 1) => Math.abs(a - b) <= tol;
const textOf = (el) => (el.type === 'text-list' ? el.items.map((it) => it.map((r) => r.text).join('')) : el.runs.map((r) => r.text).join(''));

test("slides without words of their own get their layout's text slots, where the master places them, in its styles", async () => {
  const cx = 10080625;
  const cy = 7559675;
  const { layouts } = await convert({ cx, cy, slides: 2 });
  assert.equal(layouts.length, 2);
  const px = 1280 / cx;
  const box = templateBoxes(cx, cy);
  for (const layout of layouts) {
    const title = layout.elements.find((e) => e.type === 'text' && e.name === 'Title 1');
    const body = layout.elements.find((e) => e.type === 'text-list' && e.name === 'Content Placeholder 2');
    assert.ok(title, `${layout.id}: a title slot (${layout.elements.map((e) => `${e.type}:${e.name}`).join(', ')})`);
    assert.ok(body, `${layout.id}: a body slot with the master's bullets`);
    // Inside the master's boxes (the body insets move the text in), sized by the master's
    // text styles: 40 pt bold title in the theme's heading face, 24 pt body.
    for (const [el, b] of [[title, box.title], [body, box.body]]) {
      assert.ok(el.position.x >= b[0] * px - 1 && el.position.x <= b[0] * px + 12, `${el.name} x ${el.position.x}`);
      assert.ok(el.position.y >= b[1] * px - 1 && el.position.y <= b[1] * px + 12, `${el.name} y ${el.position.y}`);
      assert.ok(near(el.size.width, b[2] * px, 24), `${el.name} width ${el.size.width}`);
    }
    assert.ok(near(title.font.size, (40 * 12700) * px, 0.5), `title size ${title.font.size}`);
    assert.equal(title.font.bold, true);
    assert.equal(title.font.family, 'DejaVu Serif');
    assert.equal(title.font.color, '#1A1A2E');
    assert.ok(near(body.font.size, (24 * 12700) * px, 0.5), `body size ${body.font.size}`);
    assert.ok(body.items.length >= 2, 'the body slot holds a list');
    // Its limits are the room its box has, not the length of its sample words: the 40 pt bold
    // title's one line some twenty characters of a wide face, the body some five bullets of two
    // lines of 24 pt.
    assert.ok(title.max_length >= 18 && title.max_length <= 45, `title room ${title.max_length}`);
    assert.ok(body.max_items >= 4 && body.max_items <= 6, `body items ${body.max_items}`);
    assert.ok(body.max_item_length >= 60 && body.max_item_length <= 140, `body item room ${body.max_item_length}`);
    // The editor's prompt never becomes the template's words.
    for (const el of [title, body]) assert.doesNotMatch(String(textOf(el)), /Click to edit/);
    // The slide's own picture is still there; its number is the master's field, no place for words.
    assert.ok(layout.elements.some((e) => e.type === 'image' && e.name.startsWith('Picture')));
    const number = layout.elements.find((e) => e.name === 'Slide Number');
    assert.equal(number?.type, 'text');
    assert.equal(number.decorative, true);
  }
});

test("master shapes show whatever they are filled with: a pattern as its colours mixed, a picture as the picture", async () => {
  const { layouts } = await convert({});
  const els = layouts[0].elements;
  const band = els.find((e) => e.name === 'Footer band');
  assert.ok(band, 'the pattern-filled band is drawn');
  assert.equal(band.type, 'vector');
  // A light grid of accent1 (2E7D32) on white: a pale green, neither white nor the full accent.
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(band.fill.color.slice(i, i + 2), 16));
  assert.ok(g > r && g > b, `greenish ${band.fill.color}`);
  assert.ok(r > 0x2e && r < 0xff, `mixed, not a plain colour: ${band.fill.color}`);
  const stripe = els.find((e) => e.name === 'Side stripe');
  assert.ok(stripe, 'the picture-filled stripe is drawn');
  assert.equal(stripe.type, 'image');
  assert.match(stripe.data, /^images\//);
  assert.equal(stripe.decorative, true);
});

test('a slide with words keeps only what it shows; its empty placeholders stay text slots', async () => {
  const dir = tmpDir('qv-slots-own-');
  const JSZip = (await import('jszip')).default;
  const zip = await JSZip.loadAsync(await templatePackage({ slides: 1 }));
  const slide = await zip.file('ppt/slides/slide1.xml').async('string');
  const titled = slide.replace('<p:pic>', '<p:sp><p:nvSpPr><p:cNvPr id="7" name="Own title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Quarterly review</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id="8" name="Empty subtitle"/><p:cNvSpPr/><p:nvPr><p:ph type="subTitle" idx="3"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="600000" y="5200000"/><a:ext cx="6000000" cy="600000"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="en-US"/></a:p></p:txBody></p:sp><p:pic>');
  zip.file('ppt/slides/slide1.xml', titled);
  const file = path.join(dir, 'own.pptx');
  fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer' }));
  const { layouts } = await convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') });
  const els = layouts[0].elements;
  const names = els.map((e) => e.name);
  assert.ok(!names.includes('Content Placeholder 2'), `the layout's body is not added to a slide with words: ${names}`);
  assert.equal(textOf(els.find((e) => e.name === 'Own title')), 'Quarterly review');
  const sub = els.find((e) => e.name === 'Empty subtitle');
  assert.ok(['text', 'text-list'].includes(sub?.type), 'the empty subtitle is a text slot');
  assert.ok(String(textOf(sub)).trim().length > 0);
});

async function convertFitted(options, stageHeight) {
  const dir = tmpDir('qv-fit-');
  const file = path.join(dir, 'template.pptx');
  fs.writeFileSync(file, await templatePackage(options));
  return convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out'), stageHeight });
}

const boxOf = (el) => {
  if (el.points) {
    const xs = el.points.map((p) => p.x);
    const ys = el.points.map((p) => p.y);
    return [Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
  }
  return [el.position.x, el.position.y, el.size.width, el.size.height];
};

test("a slide of any aspect keeps its shapes' proportions: its own stage, or fitted and centred in the 16:9 one", async () => {
  const cases = [
    // [slide size, stage height asked, stage it is drawn on, scale, left margin, top margin]
    [[10080625, 7559675], null, [1280, 960], 1280 / 10080625, 0, 0],
    [[9144000, 6858000], 720, [1280, 720], 720 / 6858000, (1280 - (9144000 * 720) / 6858000) / 2, 0],
    [[10080625, 7559675], 720, [1280, 720], 720 / 7559675, (1280 - (10080625 * 720) / 7559675) / 2, 0],
    [[12192000, 6858000], 720, [1280, 720], 1280 / 12192000, 0, 0],
    // A tall slide is fitted by its height too; a very wide one by its width, centred vertically.
    [[6858000, 12192000], 720, [1280, 720], 720 / 12192000, (1280 - (6858000 * 720) / 12192000) / 2, 0],
    [[24384000, 6858000], 720, [1280, 720], 1280 / 24384000, 0, (720 - (6858000 * 1280) / 24384000) / 2],
  ];
  // A size of nothing, or below it, is the default 16:9 slide; the file still converts.
  for (const [cx, cy] of [[0, 0], [-9144000, 6858000], [9144000, -1]]) {
    const dir = tmpDir('qv-fit-bad-');
    const file = path.join(dir, 'bad.pptx');
    const JSZip = (await import('jszip')).default;
    const zip = await JSZip.loadAsync(await templatePackage({ slides: 1 }));
    const pres = await zip.file('ppt/presentation.xml').async('string');
    zip.file('ppt/presentation.xml', pres.replace(/<p:sldSz [^>]*\/>/, `<p:sldSz cx="${cx}" cy="${cy}"/>`));
    fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer' }));
    const { layouts } = await convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out'), stageHeight: 720 });
    const bg = boxOf(layouts[0].elements.find((e) => e.name === 'background'));
    assert.deepEqual(bg.map(Math.round), [0, 0, 1280, 720], `${cx}x${cy}`);
    assert.ok(layouts[0].elements.every((e) => !e.position || (e.position.x >= 0 && e.position.y >= -1)), `${cx}x${cy}: places on the stage`);
  }
  for (const [[cx, cy], stageHeight, [w, h], k, left, top] of cases) {
    const label = `${cx}x${cy} on ${stageHeight ?? 'its own'}`;
    const { layouts } = await convertFitted({ cx, cy, slides: 1 }, stageHeight);
    const els = layouts[0].elements;
    // The background covers the whole stage, margins included.
    assert.deepEqual(boxOf(els.find((e) => e.name === 'background')).map(Math.round), [0, 0, w, h], label);
    // The band across the slide's foot: the slide's width, scaled alike both ways, centred.
    const box = templateBoxes(cx, cy);
    const band = boxOf(els.find((e) => e.name === 'Footer band'));
    const expected = [left + box.band[0] * k, top + box.band[1] * k, box.band[2] * k, box.band[3] * k];
    band.forEach((v, i) => assert.ok(near(v, expected[i], 0.6), `${label}: band ${band} against ${expected}`));
    // Text is scaled by the same factor: the 40 pt title.
    const title = els.find((e) => e.name === 'Title 1');
    assert.ok(near(title.font.size, 40 * 12700 * k, 0.05), `${label}: title size ${title.font.size}`);
    assert.ok(title.position.x >= left + box.title[0] * k - 0.5, `${label}: the title stays inside the fitted slide`);
  }
});
