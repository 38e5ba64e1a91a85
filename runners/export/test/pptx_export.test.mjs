import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import JSZip from 'jszip';

import { elementsNeedingImages, writePptx } from '../src/pptx_export/index.js';
import { walkLayout } from '../src/pptx_export/layout_walk.js';
import { fixtureDeck, makePng, TEXTS } from './pptx_fixture.mjs';
import { convertWithOffice, HAVE_OFFICE, near, pdfPixels, pdfWords, tmpDir } from './pptx_tools.mjs';

async function writeFixture(dir, deck = fixtureDeck()) {
  const out = path.join(dir, 'deck.pptx');
  await writePptx(deck, out);
  return { out, zip: await JSZip.loadAsync(fs.readFileSync(out)) };
}

const partsLike = (zip, re) => Object.keys(zip.files).filter((n) => re.test(n)).sort();
const textRuns = (xml) => [...xml.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]);

test('the PPTX carries native tables, charts with their data, every text in runs, and notes', async () => {
  const dir = tmpDir('qv-pptx-');
  const { zip } = await writeFixture(dir);
  const slide1 = await zip.file('ppt/slides/slide1.xml').async('string');
  assert.match(slide1, /<a:tbl>/);
  const charts = partsLike(zip, /^ppt\/charts\/chart\d+\.xml$/);
  assert.equal(charts.length, 12, 'one chart on slide 1 and one per chart kind on slide 2');
  const allCharts = await Promise.all(charts.map((c) => zip.file(c).async('string')));
  const revenue = allCharts.find((x) => x.includes('Revenue') && x.includes('Cost'));
  assert.ok(revenue, 'the bar chart part names its series');
  for (const v of ['12.5', '17.25', '31', '13.5']) assert.ok(revenue.includes(`<c:v>${v}</c:v>`), `value ${v} in the chart part`);
  for (const c of ['Q1', 'Q2', 'Q3']) assert.ok(revenue.includes(`<c:v>${c}</c:v>`), `category ${c} in the chart part`);
  const kinds = ['c:barChart', 'c:lineChart', 'c:areaChart', 'c:pieChart', 'c:doughnutChart', 'c:scatterChart', 'c:radarChart'];
  for (const k of kinds) assert.ok(allCharts.some((x) => x.includes(`<${k}>`)), `${k} present`);
  const slideXml = (await Promise.all(partsLike(zip, /^ppt\/slides\/slide\d+\.xml$/).map((s) => zip.file(s).async('string')))).join('');
  const runs = textRuns(slideXml);
  for (const t of TEXTS) assert.ok(runs.some((r) => r.includes(t)), `"${t}" in an a:t run`);
  const notes = (await Promise.all(partsLike(zip, /^ppt\/notesSlides\/notesSlide\d+\.xml$/).map((s) => zip.file(s).async('string')))).join('');
  assert.ok(notes.includes('Open with the revenue story.') && notes.includes('Every chart kind.'));
  // The icon went in as the renderer's PNG, not as an SVG with a broken preview.
  assert.equal(partsLike(zip, /^ppt\/media\/.*\.svg$/).length, 0);
  // Run formatting: bold title, italic underlined coloured run, a font face of its own.
  assert.match(slide1, /<a:rPr[^>]*b="1"[^>]*>(?:(?!<\/a:rPr>).)*<\/a:rPr><a:t>Quarterly review/s);
  assert.match(slide1, /i="1"[^>]*u="sng"|u="sng"[^>]*i="1"/);
  assert.match(slide1, /srgbClr val="DC2626"/);
  assert.match(slide1, /typeface="DejaVu Serif"/);
  // Line height 1.4 of a 20 px font: 28 px, written as an exact 21 pt.
  assert.match(slide1, /<a:lnSpc><a:spcPts val="2100"\/><\/a:lnSpc>/);
});

test('elements without a native form are asked for as pictures, by their key path', () => {
  const el = (extra) => ({ position: { x: 0, y: 0 }, size: { width: 10, height: 10 }, ...extra });
  const cases = [
    [el({ type: 'image', data: 'data:image/png;base64,AA==', is_icon: true }), true],
    [el({ type: 'image', data: 'data:image/svg+xml;base64,AA==', is_icon: false }), true],
    [el({ type: 'image', data: '/app_data/images/a.svg?v=1', is_icon: false }), true],
    [el({ type: 'image', data: 'data:image/png;base64,AA==', is_icon: false }), false],
    [el({ type: 'image', data: 'data:image/png;base64,AA==', is_icon: false, clip_path: 'circle(50%)' }), true],
    [el({ type: 'infographic', data: { type: 'progress_bar', min_value: 0, max_value: 1, value: 0 } }), false],
    [el({ type: 'infographic', data: { type: 'mind_map', items: [] } }), false],
    [el({ type: 'infographic', data: { type: 'no_such_kind' } }), false],
    [el({ type: 'math', latex: 'x^2' }), true],
    [el({ type: 'svg', svg: '<svg/>' }), true],
    [el({ type: 'text', runs: [] }), false],
    [el({ type: 'chart', chart_type: 'bar' }), false],
  ];
  for (const [element, wanted] of cases) {
    const got = elementsNeedingImages({ elements: [element] });
    assert.deepEqual(got, wanted ? [['elements', 0]] : [], JSON.stringify(element));
  }
  const nested = { components: [{ position: { x: 5, y: 5 }, elements: [{ type: 'group', children: [{ type: 'container', child: { type: 'svg' } }] }] }] };
  assert.deepEqual(elementsNeedingImages(nested), [['components', 0, 'elements', 0, 'children', 0, 'child']]);
});

test('an image that cannot or may not be read becomes a visible placeholder; nothing is fetched', async () => {
  const dir = tmpDir('qv-pptx-');
  const outside = tmpDir('qv-pptx-outside-');
  fs.writeFileSync(path.join(outside, 'secret.png'), makePng(4, 4, () => [1, 2, 3]));
  fs.writeFileSync(path.join(dir, 'own.png'), makePng(4, 4, () => [9, 9, 9]));
  const deck = { width: 1280, height: 720, slides: [{ layout: { elements: [
    { type: 'image', position: { x: 10, y: 10 }, size: { width: 100, height: 100 }, data: 'http://192.0.2.1/never.png', is_icon: false, decorative: false, name: 'remote' },
    { type: 'image', position: { x: 200, y: 10 }, size: { width: 100, height: 100 }, data: path.join(dir, 'missing.png'), is_icon: false, decorative: false, name: 'missing' },
    { type: 'image', position: { x: 400, y: 10 }, size: { width: 100, height: 100 }, data: path.join(outside, 'secret.png'), is_icon: false, decorative: false, name: 'elsewhere' },
    { type: 'image', position: { x: 600, y: 10 }, size: { width: 100, height: 100 }, data: `file://${path.join(dir, 'own.png')}`, is_icon: false, decorative: false, name: 'own' },
    { type: 'image', position: { x: 800, y: 10 }, size: { width: 48, height: 48 }, data: 'http://192.0.2.1/icon.png', is_icon: true, decorative: false, name: 'icon' },
  ] } }], localImageRoots: [dir] };
  const { zip } = await writeFixture(dir, deck);
  const slide = await zip.file('ppt/slides/slide1.xml').async('string');
  assert.equal((slide.match(/Image unavailable/g) || []).length, 3, 'remote, missing and outside the allowed folder');
  // The icon's placeholder is drawn bare, as the renderer draws it.
  assert.equal((slide.match(/<a:prstDash val="dash"\/>/g) || []).length, 4, 'a dashed placeholder for the icon too');
  assert.equal(partsLike(zip, /^ppt\/media\/.+/).length, 1, 'only the file below the allowed folder');
});

test('a deck without a slide list is refused', async () => {
  await assert.rejects(writePptx({ width: 1280 }, path.join(tmpDir('qv-pptx-'), 'x.pptx')), /slides list/);
});

test('LibreOffice opens the PPTX: one 960 x 540 pt page per slide, texts and shapes where the tree puts them', { skip: !HAVE_OFFICE && 'LibreOffice or poppler not installed' }, async () => {
  const dir = tmpDir('qv-pptx-');
  const { out } = await writeFixture(dir);
  const pdf = convertWithOffice(out, 'pdf', dir);
  const pages = pdfWords(pdf);
  assert.equal(pages.length, 3);
  for (const p of pages) assert.deepEqual([Math.round(p.width), Math.round(p.height)], [960, 540]);
  const words = pages.flatMap((p) => p.words.map((w) => w.text)).join(' ');
  for (const t of TEXTS) assert.ok(words.includes(t), `LibreOffice shows "${t}"`);
  // "Quarterly" starts at the title's corner (component at 40, 20): 0.75 pt per stage pixel.
  const q = pages[0].words.find((w) => w.text === 'Quarterly');
  assert.ok(Math.abs(q.x0 / 0.75 - 40) < 4 && q.y0 / 0.75 >= 20 && q.y0 / 0.75 < 34, JSON.stringify(q));
  const px = pdfPixels(pdf, 1, 1280, dir);
  assert.ok(near(px.at(240, 410), '#2563EB'), `band fill at its centre: ${px.at(240, 410)}`);
  assert.ok(near(px.at(490, 450), '#16A34A'), `ellipse fill at its centre: ${px.at(490, 450)}`);
  assert.ok(near(px.at(240, 370), '#FFFFFF', 10), 'white between the table and the band');
  assert.ok(near(px.at(1000, 210), '#C82828', 50), `photo's red half on the left: ${px.at(1000, 210)}`);
  assert.ok(near(px.at(1130, 210), '#2828C8', 50), `photo's blue half on the right: ${px.at(1130, 210)}`);
});

// A group of 200 x 100 at (100, 100) whose left half is a square: turned or flipped, the
// flattened square must stand where the turned group shows it, turned as much.
test('elements of turned or flipped groups land where the turn takes them', () => {
  const square = { type: 'container', position: { x: 0, y: 0 }, size: { width: 100, height: 100 }, fill: { color: '#FF0000' } };
  const line = { type: 'vector', points: [{ x: 0, y: 0 }, { x: 100, y: 100 }] };
  const group = (geometry, inner = []) => ({ type: 'group', name: 'g', position: { x: 100, y: 100 }, size: { width: 200, height: 100 }, ...geometry, children: [square, line, ...inner] });
  const cases = [
    ['turned a quarter', group({ rotation: 90 }), { x: 150, y: 50, rotation: 90, flip_h: false }, { cx: 200, cy: 100 }],
    ['turned half', group({ rotation: 180 }), { x: 200, y: 100, rotation: 180, flip_h: false }, { cx: 250, cy: 150 }],
    ['flipped', group({ flip_h: true }), { x: 200, y: 100, rotation: 0, flip_h: true }, { cx: 250, cy: 150 }],
    ['flipped and turned', group({ flip_h: true, rotation: 90 }), { x: 150, y: 150, rotation: 90, flip_h: true }, { cx: 200, cy: 200 }],
  ];
  for (const [label, g, want, lineCentre] of cases) {
    const items = walkLayout({ elements: [g] });
    const sq = items.find((it) => it.path.join('.') === 'elements.0.children.0');
    assert.deepEqual({ x: Math.round(sq.box.x), y: Math.round(sq.box.y), rotation: sq.element.rotation, flip_h: sq.element.flip_h }, want, label);
    const ln = items.find((it) => it.path.join('.') === 'elements.0.children.1').element;
    const xs = ln.points.map((p) => p.x + 100);
    const ys = ln.points.map((p) => p.y + 100);
    assert.deepEqual({ cx: Math.round((Math.min(...xs) + Math.max(...xs)) / 2), cy: Math.round((Math.min(...ys) + Math.max(...ys)) / 2) }, lineCentre, `${label}: the line`);
  }
  // Nested: an unturned group inside a turned one turns with it.
  const nested = walkLayout({ elements: [{ type: 'group', name: 'outer', position: { x: 0, y: 0 }, size: { width: 1280, height: 720 }, children: [group({ rotation: 90 })] }] });
  const sq = nested.find((it) => it.path.join('.') === 'elements.0.children.0.children.0');
  assert.deepEqual([Math.round(sq.box.x), Math.round(sq.box.y), sq.element.rotation], [150, 50, 90]);
  const outerTurned = walkLayout({ elements: [{ type: 'group', name: 'outer', position: { x: 0, y: 0 }, size: { width: 400, height: 400 }, rotation: 90, children: [group({})] }] });
  const sq2 = outerTurned.find((it) => it.path.join('.') === 'elements.0.children.0.children.0');
  // Square centre (150, 150) about (200, 200) a quarter clockwise: (250, 150).
  assert.deepEqual([Math.round(sq2.box.x), Math.round(sq2.box.y), sq2.element.rotation], [200, 100, 90]);
});

test('a table cell has the sides the renderer draws: its own border of a side, else its stroke, else the page\'s grey line', async () => {
  const line = (color, width) => ({ color, width, opacity: null, dash: null });
  const cell = (text, extra) => ({ runs: [{ text }], font: { size: 15 }, ...extra });
  const cases = [
    // [cell, [top, right, bottom, left] as colour/width in EMU]
    [cell('bottom border over a stroke', { stroke: line('#D8D3C4', 1), borders: { top: null, right: null, bottom: line('#C7D2E0', 1), left: null } }), ['D8D3C4/9525', 'D8D3C4/9525', 'C7D2E0/9525', 'D8D3C4/9525']],
    [cell('neither', {}), ['D1D5DB/9525', 'D1D5DB/9525', 'D1D5DB/9525', 'D1D5DB/9525']],
    [cell('a border without a width', { stroke: line('#112233', 2), borders: { left: line('#FF0000', 0) } }), ['112233/19050', '112233/19050', '112233/19050', '112233/19050']],
  ];
  const layout = { id: 't', components: [{ id: 'c', position: { x: 0, y: 0 }, elements: [{ type: 'table', position: { x: 40, y: 40 }, size: { width: 900, height: 200 }, columns: [], rows: [cases.map(([c]) => c)], decorative: false, name: 'table' }] }] };
  const { zip } = await writeFixture(tmpDir('qv-pptx-table-'), { width: 1280, height: 720, slides: [{ layout }] });
  const xml = await zip.file('ppt/slides/slide1.xml').async('string');
  const cells = [...xml.matchAll(/<a:tcPr([^>]*)>(.*?)<\/a:tcPr>/gs)];
  assert.equal(cells.length, cases.length);
  cases.forEach(([c, want], i) => {
    const sides = ['lnT', 'lnR', 'lnB', 'lnL'].map((s) => {
      const m = new RegExp(`<a:${s} w="(\\d+)"[^>]*>(.*?)</a:${s}>`, 's').exec(cells[i][2]);
      return m ? `${/srgbClr val="([0-9A-F]+)"/.exec(m[2])?.[1] ?? 'none'}/${m[1]}` : 'missing';
    });
    assert.deepEqual(sides, want, c.runs[0].text);
  });
  // The collapsed 2 px side lines take 1 px of the third cell's width on each side.
  assert.deepEqual([/marL="(\d+)"/.exec(cells[2][1])[1], /marR="(\d+)"/.exec(cells[2][1])[1]].map(Number), [9 * 9525, 9 * 9525]);
});
