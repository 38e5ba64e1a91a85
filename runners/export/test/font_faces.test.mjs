// The deck's fonts in its exports: a packaged family named by its regular file is drawn with
// its own bold and italic faces, not with the regular face thickened or slanted by the browser;
// the PPTX carries the faces the deck uses as embedded fonts that a font library reads back;
// a font whose file cannot be fetched, is no font or may not be embedded leaves the export
// working, with a warning.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it, test } from 'node:test';

import JSZip from 'jszip';

import { catalogueFaces } from '../src/render/fonts.js';
import { embeddingAllowed, fontData } from '../src/pptx_export/embedded_fonts.js';
import { withFamilyName } from '../src/pptx_export/font_names.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { RUNNER_DIR, runTaskFile, tempTree } from './support/run_task.mjs';

const PUBLIC = path.resolve(RUNNER_DIR, '..', '..', 'public');
const COOKIE = 'session=fonts';
const DECK_ID = '5b0c6a2e-7a9f-4c61-9f59-3b7e0d2c1a44';

// The packaged files of a family, served as the server serves /vendor/fonts.
function packaged(id, faces) {
  const out = {};
  for (const f of faces) {
    const url = `/vendor/fonts/${id}/${id}-latin-${f}.woff2`;
    out[url] = { type: 'font/woff2', bytes: fs.readFileSync(path.join(PUBLIC, url)) };
  }
  return out;
}

const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });
const text = (name, y, runs, font) => ({ type: 'text', ...at(80, y, 1000, 70), runs, font: { size: 32, color: '#111111', ...font }, decorative: false, name, max_length: 99, min_length: 1 });

function slide() {
  return {
    id: 'faces', description: 'x',
    components: [{
      id: 'c', description: 'x', position: { x: 0, y: 0 },
      elements: [
        text('regular', 60, [{ text: 'Plain words in the regular face' }], { family: 'Inter' }),
        text('bold', 160, [{ text: 'Bold words in the bold face' }], { family: 'Inter', bold: true }),
        text('italic', 260, [{ text: 'Slanted words in the italic face' }], { family: 'Inter', italic: true }),
        text('mixed', 360, [{ text: 'A run ' }, { text: 'set bold', font: { bold: true } }, { text: ' inside' }], { family: 'Space Grotesk' }),
        text('lost', 460, [{ text: 'A family whose file is gone' }], { family: 'Lost Sans', bold: true }),
        text('locked', 540, [{ text: 'A family that may not travel' }], { family: 'Locked Sans' }),
        text('broken', 620, [{ text: 'A family whose file is no font' }], { family: 'Broken Sans' }),
      ],
    }],
  };
}

test('a regular catalogue file brings the bold and italic faces beside it; other sources stand alone', () => {
  const cases = [
    ['/vendor/fonts/inter/inter-latin-400-normal.woff2', ['inter-latin-400-normal.woff2', 'inter-latin-700-normal.woff2', 'inter-latin-400-italic.woff2', 'inter-latin-700-italic.woff2']],
    ['/app_data/fonts/x/x-latin-400-normal.ttf?v=2', ['x-latin-400-normal.ttf?v=2', 'x-latin-700-normal.ttf?v=2', 'x-latin-400-italic.ttf?v=2', 'x-latin-700-italic.ttf?v=2']],
    ['/app_data/fonts/Brand-Regular.ttf', ['Brand-Regular.ttf']],
    ['/vendor/fonts/inter/inter-latin-700-normal.woff2', ['inter-latin-700-normal.woff2']],
  ];
  for (const [source, files] of cases) {
    assert.deepEqual(catalogueFaces(source).map((f) => path.basename(f.source)), files, source);
  }
  assert.deepEqual(catalogueFaces('/vendor/fonts/inter/inter-latin-400-normal.woff2').map((f) => `${f.weight} ${f.style}`), ['400 normal', '700 normal', '400 italic', '700 italic']);
});

// Inter's regular face as TrueType with its OS/2 embedding bits set to `fsType`.
async function interWithFsType(fsType) {
  const ttf = await fontData(fs.readFileSync(path.join(PUBLIC, '/vendor/fonts/inter/inter-latin-400-normal.woff2')));
  const n = ttf.readUInt16BE(4);
  for (let i = 0; i < n; i++) {
    const at = 12 + i * 16;
    if (ttf.toString('latin1', at, at + 4) === 'OS/2') ttf.writeUInt16BE(fsType, ttf.readUInt32BE(at + 8) + 8);
  }
  return ttf;
}

test('faces unpacked at the same time each come out whole, as when unpacked one by one', async () => {
  const files = ['inter-latin-400-normal', 'inter-latin-700-normal', 'inter-latin-400-italic'].map((f) => fs.readFileSync(path.join(PUBLIC, `/vendor/fonts/inter/${f}.woff2`)));
  const together = await Promise.all(files.map((f) => fontData(f)));
  for (const [i, f] of files.entries()) assert.ok(together[i].equals(await fontData(f)), `face ${i}`);
});

test('the OS/2 embedding bits decide whether a face may travel', async () => {
  const cases = [[0x0000, true], [0x0004, true], [0x0008, true], [0x0002, false], [0x0200, false], [0x0208, false]];
  for (const [fsType, ok] of cases) assert.equal(embeddingAllowed(await interWithFsType(fsType)).ok, ok, `fsType ${fsType}`);
  assert.equal(embeddingAllowed(Buffer.from('definitely not a font file')).ok, false);
});

test('an embedded face takes the family name its runs use, whatever names its file held', async (t) => {
  const inter = await fontData(fs.readFileSync(path.join(PUBLIC, '/vendor/fonts/inter/inter-latin-700-normal.woff2')));
  const nameAt = (ttf) => {
    for (let i = 0; i < ttf.readUInt16BE(4); i++) if (ttf.toString('latin1', 12 + i * 16, 16 + i * 16) === 'name') return ttf.readUInt32BE(20 + i * 16);
    return -1;
  };
  const broken = (edit) => {
    const b = Buffer.from(inter);
    edit(b, nameAt(b));
    return b;
  };
  const cases = [
    ['its own names', inter],
    ['a name table claiming 65535 records', broken((b, at) => b.writeUInt16BE(0xffff, at + 2))],
    ['records pointing past the table', broken((b, at) => b.writeUInt16BE(0xfff0, at + 4))],
    ['a name table of an unknown format', broken((b, at) => b.writeUInt16BE(7, at))],
  ];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-font-names-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [label, ttf] of cases) {
    const file = path.join(dir, 'face.ttf');
    fs.writeFileSync(file, withFamilyName(ttf, 'Brand Sans', 'bold'));
    assert.equal(fontFamilyName(file), 'Brand Sans', label);
    assert.equal(fontNames(file), 'BrandSans-Bold', label);
    assert.equal(fileChecksum(fs.readFileSync(file)), 0xb1b0afba, label);
  }
});

function fontFamilyName(file) {
  return execFileSync('fc-scan', ['--format', '%{family[0]}\n', file], { encoding: 'utf8' }).trim();
}

// The sum of a font file's 32-bit words, which its head table makes 0xB1B0AFBA.
function fileChecksum(buf) {
  let sum = 0;
  for (let i = 0; i < buf.length; i += 4) sum = (sum + (buf.length - i >= 4 ? buf.readUInt32BE(i) : Buffer.concat([buf.subarray(i), Buffer.alloc(4)]).readUInt32BE(0))) >>> 0;
  return sum;
}

function fontNames(file) {
  return execFileSync('fc-scan', ['--format', '%{postscriptname}\n', file], { encoding: 'utf8' }).trim();
}

describe('exports of a deck in packaged fonts', () => {
  let api;
  let dirs;
  before(async () => {
    const deck = deckRecord(DECK_ID, [slide()]);
    deck.fonts = {
      Inter: '/vendor/fonts/inter/inter-latin-400-normal.woff2',
      'Space Grotesk': '/vendor/fonts/space-grotesk/space-grotesk-latin-400-normal.woff2',
      'Lost Sans': '/vendor/fonts/lost-sans/lost-sans-latin-400-normal.woff2',
      'Locked Sans': '/app_data/fonts/locked.ttf',
      'Broken Sans': '/app_data/fonts/broken.ttf',
    };
    // Space Grotesk has no italic faces: they are simply not there.
    const assets = { ...packaged('inter', ['400-normal', '700-normal', '400-italic', '700-italic']), ...packaged('space-grotesk', ['400-normal', '700-normal']) };
    assets['/app_data/fonts/locked.ttf'] = { type: 'font/ttf', bytes: await interWithFsType(0x0002) };
    assets['/app_data/fonts/broken.ttf'] = { type: 'font/ttf', bytes: Buffer.from('this is not a font') };
    api = await startFakeApi({ deck, assets, cookie: COOKIE });
    dirs = tempTree('qv-font-faces-');
  });
  after(async () => {
    await api?.close();
    if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  it('embeds the families\' own bold and italic faces and names the font it could not fetch', async () => {
    const res = await runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format: 'pdf', title: 'Faces', fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
    assert.equal(res.status, 0, res.stderr);
    const pdf = res.response.path;
    const fonts = execFileSync('pdffonts', [pdf], { encoding: 'utf8' }).split('\n').slice(2).map((l) => l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, '')).filter(Boolean);
    // The packaged Space Grotesk files name themselves after the family's lightest master
    // ("Space Grotesk Light"); the PDF names the family and the face the text is drawn in.
    for (const face of [/^Inter-Regular$/, /^Inter-Bold$/, /^Inter-Italic$/, /^SpaceGrotesk-Regular$/, /^SpaceGrotesk-Bold$/]) assert.ok(fonts.some((f) => face.test(f)), `${face} in ${fonts.join(', ')}`);
    assert.ok(!fonts.some((f) => /Light/.test(f)), `no light face is drawn: ${fonts.join(', ')}`);
    assert.ok(res.response.warnings.some((w) => /Lost Sans/.test(w)), JSON.stringify(res.response.warnings));
    assert.ok(!res.response.warnings.some((w) => /Inter|Space Grotesk/.test(w)), JSON.stringify(res.response.warnings));
  });

  it('carries the faces it uses in the PPTX, leaving out with a warning what it may not or cannot embed', async () => {
    const before = api.seen.length;
    const res = await runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format: 'pptx', title: 'Faces', fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
    assert.equal(res.status, 0, res.stderr);
    // The page and the embedded fonts share one fetch of every font file, found or not.
    const fontRequests = {};
    for (const { url } of api.seen.slice(before)) if (/\/fonts\//.test(url)) fontRequests[url] = (fontRequests[url] ?? 0) + 1;
    assert.ok(fontRequests['/vendor/fonts/inter/inter-latin-700-normal.woff2'], JSON.stringify(fontRequests));
    assert.ok(fontRequests['/vendor/fonts/lost-sans/lost-sans-latin-400-normal.woff2'], JSON.stringify(fontRequests));
    for (const [url, n] of Object.entries(fontRequests)) assert.equal(n, 1, `${url} fetched ${n} times`);
    const zip = await JSZip.loadAsync(fs.readFileSync(res.response.path));
    const pres = await zip.file('ppt/presentation.xml').async('string');
    const rels = await zip.file('ppt/_rels/presentation.xml.rels').async('string');
    const types = await zip.file('[Content_Types].xml').async('string');
    assert.match(types, /<Default Extension="fntdata" ContentType="application\/x-fontdata"\/>/);
    // The list sits after the notes size, where the schema places it.
    assert.match(pres, /<p:notesSz[^>]*\/><p:embeddedFontLst>/);
    const list = [...pres.matchAll(/<p:embeddedFont><p:font typeface="([^"]+)"\/>(.*?)<\/p:embeddedFont>/g)];
    const seen = {};
    const dir = fs.mkdtempSync(path.join(dirs.temp, 'fonts-'));
    for (const [, family, slots] of list) {
      seen[family] = {};
      for (const [, slot, id] of slots.matchAll(/<p:(\w+) r:id="(rId\d+)"\/>/g)) {
        const target = new RegExp(`<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/font" Target="([^"]+)"/>`).exec(rels);
        assert.ok(target, `${family} ${slot}: relationship ${id}`);
        const file = path.join(dir, `${family}-${slot}.ttf`.replace(/\s/g, ''));
        fs.writeFileSync(file, await zip.file(`ppt/${target[1]}`).async('nodebuffer'));
        seen[family][slot] = fontNames(file);
        assert.equal(fontFamilyName(file), family, `${family} ${slot}: the family its file names`);
        assert.equal(fileChecksum(fs.readFileSync(file)), 0xb1b0afba, `${family} ${slot}: the file's checksum`);
      }
    }
    assert.deepEqual(seen.Inter, { regular: 'Inter-Regular', bold: 'Inter-Bold', italic: 'Inter-Italic', boldItalic: 'Inter-BoldItalic' });
    // The packaged Space Grotesk files call every weight "Space Grotesk Light": the embedded
    // faces carry the family name the runs use, or a reader would pass them by.
    assert.deepEqual(seen['Space Grotesk'], { regular: 'SpaceGrotesk-Regular', bold: 'SpaceGrotesk-Bold' });
    assert.deepEqual(Object.keys(seen).sort(), ['Inter', 'Space Grotesk']);
    const warnings = res.response.warnings.join('\n');
    // One line per font: the one whose file is gone is named once, for the page and the PPTX.
    for (const family of ['Lost Sans', 'Locked Sans', 'Broken Sans']) assert.equal(res.response.warnings.filter((w) => w.includes(family)).length, 1, `${family}: ${warnings}`);
    assert.match(warnings, /font Lost Sans: source could not be read/);
    assert.match(warnings, /Locked Sans is not embedded in the PPTX: its licence does not allow embedding/);
    assert.match(warnings, /Broken Sans is not embedded in the PPTX: .*not a TrueType or OpenType font/);
  });
});
