// A deck that LibreOffice itself wrote (from an ODP it made), with its title left to inherit
// place, insets and size from layout and master, and two shapes in a group drawn at half
// scale: the conversion must put texts and shapes where LibreOffice draws them.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import JSZip from 'jszip';
import PptxGenJS from 'pptxgenjs';

import { convertPptxToJson } from '../src/pptx_to_json/index.js';
import { convertWithOffice, flattenConverted, HAVE_OFFICE, near, pdfPixels, pdfWords, plainText, tmpDir } from './pptx_tools.mjs';

async function sourceDeck(file) {
  const p = new PptxGenJS();
  p.layout = 'LAYOUT_WIDE';
  p.defineSlideMaster({
    title: 'M',
    background: { color: 'FFFFFF' },
    objects: [
      { placeholder: { options: { name: 'title', type: 'title', x: 0.6, y: 0.4, w: 12, h: 1.2, fontSize: 40, color: '111827' }, text: '' } },
      { placeholder: { options: { name: 'body', type: 'body', x: 0.6, y: 1.9, w: 6, h: 4, fontSize: 20 }, text: '' } },
    ],
  });
  const s = p.addSlide({ masterName: 'M' });
  s.addText('Inherited title', { placeholder: 'title' });
  s.addText('Body words here', { placeholder: 'body' });
  s.addShape(p.ShapeType.rect, { x: 8, y: 2, w: 2, h: 1, fill: { color: '2563EB' } });
  s.addShape(p.ShapeType.ellipse, { x: 10.5, y: 3.5, w: 1.5, h: 1.5, fill: { color: '16A34A' } });
  s.addText('Free text', { x: 8, y: 5.5, w: 3, h: 0.6, fontSize: 18, margin: 0 });
  s.addNotes('Said aloud');
  await p.writeFile({ fileName: file });
}

// The title keeps only its placeholder link; the rectangle and ellipse move into a group whose
// child space is twice its size, so they show at half size from the group's corner.
async function stripAndGroup(file) {
  const zip = await JSZip.loadAsync(fs.readFileSync(file));
  const name = 'ppt/slides/slide1.xml';
  let xml = await zip.file(name).async('string');
  const title = /<p:sp>(?:(?!<\/p:sp>).)*?<p:ph type="title"\/>(?:(?!<\/p:sp>).)*<\/p:sp>/s.exec(xml)[0];
  const bare = title.replace(/<a:xfrm>.*?<\/a:xfrm>/s, '').replace(/<a:bodyPr[^>]*?(\/>|>.*?<\/a:bodyPr>)/s, '<a:bodyPr/>').replace(/ sz="\d+"/g, '');
  xml = xml.replace(title, bare);
  const shapes = [...xml.matchAll(/<p:sp>(?:(?!<\/p:sp>).)*?prst="(?:rect|ellipse)"(?:(?!<\/p:sp>).)*?<\/p:sp>/gs)].map((m) => m[0]).filter((s) => !s.includes('<p:ph') && !s.includes('<a:t>'));
  assert.equal(shapes.length, 2, 'the rectangle and the ellipse');
  const offs = shapes.map((s) => /<a:off x="(\d+)" y="(\d+)"\/><a:ext cx="(\d+)" cy="(\d+)"\/>/.exec(s).slice(1).map(Number));
  const x0 = Math.min(...offs.map((o) => o[0]));
  const y0 = Math.min(...offs.map((o) => o[1]));
  const x1 = Math.max(...offs.map((o) => o[0] + o[2]));
  const y1 = Math.max(...offs.map((o) => o[1] + o[3]));
  const group = `<p:grpSp><p:nvGrpSpPr><p:cNvPr id="900" name="Scaled group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="${x0}" y="${y0}"/><a:ext cx="${(x1 - x0) / 2}" cy="${(y1 - y0) / 2}"/><a:chOff x="${x0}" y="${y0}"/><a:chExt cx="${x1 - x0}" cy="${y1 - y0}"/></a:xfrm></p:grpSpPr>${shapes.join('')}</p:grpSp>`;
  for (const s of shapes) xml = xml.replace(s, '');
  xml = xml.replace('</p:spTree>', `${group}</p:spTree>`);
  zip.file(name, xml);
  // The master's title style gives the size the stripped title inherits.
  const master = 'ppt/slideMasters/slideMaster1.xml';
  const styles = '<p:txStyles><p:titleStyle><a:lvl1pPr algn="ctr"><a:defRPr sz="3600" b="1"/></a:lvl1pPr></p:titleStyle><p:bodyStyle/><p:otherStyle/></p:txStyles>';
  zip.file(master, (await zip.file(master).async('string')).replace('</p:sldLayoutIdLst>', `</p:sldLayoutIdLst>${styles}`));
  fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
}

test('a LibreOffice deck converts to the places and sizes LibreOffice renders', { skip: !HAVE_OFFICE && 'LibreOffice or poppler not installed' }, async () => {
  const dir = tmpDir('qv-lo-deck-');
  const src = path.join(dir, 'source.pptx');
  await sourceDeck(src);
  const odp = convertWithOffice(src, 'odp', dir);
  const loDir = path.join(dir, 'lo');
  fs.mkdirSync(loDir);
  const deck = convertWithOffice(odp, 'pptx', loDir);
  await stripAndGroup(deck);
  const pdf = convertWithOffice(deck, 'pdf', loDir);
  const { layouts } = await convertPptxToJson({ pptxPath: deck, outputDir: path.join(dir, 'conv') });
  assert.equal(layouts.length, 1);
  assert.equal(layouts[0].notes, 'Said aloud');
  const items = flattenConverted(layouts[0].elements);
  const [page] = pdfWords(pdf);
  const toPx = 1280 / page.width;

  // Every word LibreOffice draws lies inside the text element that holds it.
  const texts = items.filter((c) => c.element.type === 'text' || c.element.type === 'text-list');
  const textOf = (e) => (e.type === 'text' ? plainText(e.runs) : e.items.map(plainText).join(' '));
  const boxFor = (word) => texts.find((c) => textOf(c.element).split(/\s+/).includes(word));
  for (const w of page.words) {
    const c = boxFor(w.text);
    assert.ok(c, `a text element holds "${w.text}"`);
    const [x0, y0, x1, y1] = [w.x0, w.y0, w.x1, w.y1].map((v) => v * toPx);
    const b = c.box;
    assert.ok(x0 >= b.x - 3 && x1 <= b.x + b.w + 3 && y0 >= b.y - 3 && y1 <= b.y + b.h + 3, `"${w.text}" at ${[x0, y0, x1, y1].map(Math.round)} inside ${JSON.stringify(b)}`);
  }
  // The inherited title size: its word height over its font size matches the free text's.
  const ratio = (word) => {
    const w = page.words.find((x) => x.text === word);
    return ((w.y1 - w.y0) * toPx) / boxFor(word).element.runs[0].font.size;
  };
  const title = boxFor('Inherited').element;
  assert.equal(title.runs[0].font.size, 48, 'the 36 pt of the master title style in stage pixels');
  assert.ok(Math.abs(ratio('Inherited') / ratio('Free') - 1) < 0.12, `title ${ratio('Inherited')} vs free text ${ratio('Free')}`);
  assert.equal(title.alignment.vertical, 'middle', 'anchor inherited from the layout');

  // The scaled group's shapes are filled where the conversion puts them, and not beyond.
  const px = pdfPixels(pdf, 1, 1280, loDir);
  const shapes = [['#2563EB', (e) => e.type === 'vector' && e.fill?.color === '#2563EB'], ['#16A34A', (e) => e.type === 'vector' && e.shape === 'ellipse']];
  for (const [color, pick] of shapes) {
    const c = items.find((it) => pick(it.element));
    assert.ok(c, `a vector filled ${color}`);
    const { x, y, w, h } = c.box;
    assert.ok(near(px.at(x + w / 2, y + h / 2), color), `${color} at the centre of ${JSON.stringify(c.box)}`);
    assert.ok(near(px.at(x + w / 2, y + 3), color) && near(px.at(x + w / 2, y + h - 3), color), `${color} just inside top and bottom`);
    assert.ok(!near(px.at(x + w / 2, y - 4), color) && !near(px.at(x + w + 4, y + h / 2), color), `${color} not beyond the box`);
  }
  const group = items.find((it) => it.element.type === 'group');
  assert.ok(group && group.element.children.length === 2, 'the group keeps its two shapes');
});
