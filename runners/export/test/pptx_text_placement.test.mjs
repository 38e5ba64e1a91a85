// Text of the PPTX where the PDF has it: a slide of text boxes anchored at the top, middle and
// bottom, lists with bullets and numbers, and a table, all in a packaged face, is exported to
// PDF and to PPTX through the runner, and LibreOffice draws the PPTX with that face available
// (as TrueType: it draws no WOFF2). Every word of the PDF must be found within 1.5 px, so a
// line set a few pixels low (the viewer's line spacing puts the spare room above the text,
// the browser splits it) or a list's text after a marker of the wrong width shows. The face's
// metrics the writer uses are checked against the values the face's files are known to carry.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { fontData } from '../src/pptx_export/embedded_fonts.js';
import { deckFontMetrics, faceMetrics } from '../src/pptx_export/font_metrics.js';
import { placedBox } from '../src/pptx_export/text_placement.js';
import { PX_PER_INCH } from '../src/pptx_export/units.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { RUNNER_DIR, runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir } from './pptx_tools.mjs';

const FACE_DIR = path.resolve(RUNNER_DIR, '..', '..', 'public', 'vendor', 'fonts', 'inter');
const FONTS = { Inter: '/vendor/fonts/inter/inter-latin-400-normal.woff2' };
const COOKIE = 'session=placement';
const PX = 0.75;
const NEAR = 1.5;

const interFace = async (weight) => fontData(fs.readFileSync(path.join(FACE_DIR, `inter-latin-${weight}-normal.woff2`)));

describe('the metrics the writer reads from a face', () => {
  it('are the face\'s own: vertical extent in em and advances, null where it cannot tell', async () => {
    const m = faceMetrics(await interFace(400));
    // The face's header: 2048 units per em, ascender 1984, descender -494.
    assert.equal(m.ascent, 1984 / 2048);
    assert.equal(m.descent, 494 / 2048);
    const h = m.advance('H');
    assert.ok(h > 0.6 && h < 0.9, `H is ${h} em wide`);
    assert.equal(m.advance('HHH'), 3 * h);
    assert.ok(m.advance('1.') > m.advance('1'));
    assert.equal(m.advance('\u{1F600}'), null, 'a character outside the face has no advance');
    for (const bad of [Buffer.from('not a font at all, only words'), Buffer.alloc(8), null, 'Inter']) assert.equal(faceMetrics(bad), null);
  });

  it('come from a face whose character map points outside its file without failing the export', async () => {
    const ttf = Buffer.from(await interFace(400));
    // The first format 4 subtable's segment count, raised so its arrays run past the end.
    const tables = ttf.readUInt16BE(4);
    let cmap = -1;
    for (let i = 0; i < tables; i++) if (ttf.toString('latin1', 12 + 16 * i, 16 + 16 * i) === 'cmap') cmap = ttf.readUInt32BE(20 + 16 * i);
    assert.ok(cmap > 0);
    let sub = -1;
    for (let i = 0; i < ttf.readUInt16BE(cmap + 2); i++) {
      const at = cmap + ttf.readUInt32BE(cmap + 8 + 8 * i);
      if (ttf.readUInt16BE(at) === 4) sub = at;
    }
    assert.ok(sub > 0);
    ttf.writeUInt16BE(0xfffe, sub + 6);
    const m = faceMetrics(ttf);
    assert.equal(m.ascent, 1984 / 2048, 'the vertical metrics still read');
    assert.doesNotThrow(() => m.advance('\uffff'));
    assert.equal(m.advance('\uffff'), null);
  });

  it('are looked up by family and weight, a family without data taking the fallback face', async () => {
    const regular = await interFace(400);
    const bold = await interFace(700);
    const of = deckFontMetrics([{ family: 'Inter', faces: { regular, bold } }, { family: 'Broken', faces: { regular: Buffer.from('nope') } }]);
    assert.notEqual(of({ family: 'Inter', bold: true }).advance('H'), of({ family: 'inter' }).advance('H'), 'the bold face is wider');
    assert.equal(of({ family: "'Inter', sans-serif", italic: true }).advance('H'), of({ family: 'Inter' }).advance('H'), 'a missing italic face reads as the regular one');
    for (const font of [{ family: 'Broken' }, { family: 'Unknown' }, {}]) assert.equal(of(font).advance('H'), null);
  });
});

// Where a box's insets put its body: the top of the text area and its foot, in px. A body
// moved up or down must land at the same place for every anchoring, inside the box drawn.
describe('the box a moved body is written in', () => {
  const o = { x: 1, y: 1, w: 10, h: 2 };
  const ptPx = (pt) => (pt / 72) * PX_PER_INCH;
  const area = (b) => ({ top: b.y * PX_PER_INCH + ptPx(b.margin?.[3] ?? 0), foot: (b.y + b.h) * PX_PER_INCH - ptPx(b.margin?.[2] ?? 0), boxFoot: (b.y + b.h) * PX_PER_INCH });
  it('keeps the text area moved by the shift, with no inset below zero at the foot', () => {
    const at = area(o);
    for (const [shift, overhang] of [[6, 0], [-6, 0], [-6, 4], [3, 8]]) {
      const b = placedBox(o, { shift, overhang });
      const got = area(b);
      assert.ok(Math.abs(got.top - (at.top - shift)) < 0.02, `top moved by ${shift}: ${got.top - at.top}`);
      assert.ok(Math.abs(got.foot - (at.foot - shift)) < 0.02, `foot moved by ${shift}: ${got.foot - at.foot}`);
      assert.ok(b.margin[2] >= 0, `bottom inset ${b.margin[2]} pt`);
      assert.ok(got.boxFoot >= got.foot - 0.02, 'the box reaches down to the body\'s foot');
      assert.ok(Math.abs(b.y * PX_PER_INCH - (o.y * PX_PER_INCH - overhang)) < 0.02, 'grown upward by the overhang');
    }
  });
});

const text = (x, y, w, h, vertical, font, words) => ({
  type: 'text', position: { x, y }, size: { width: w, height: h }, font: { family: 'Inter', color: '#111827', ...font },
  alignment: { horizontal: 'left', vertical }, runs: [{ text: words }], decorative: false, name: 'text', max_length: 200, min_length: 1,
});
const list = (x, y, marker, items) => ({
  type: 'text-list', position: { x, y }, size: { width: 520, height: 200 }, font: { family: 'Inter', size: 22, line_height: 1.35, color: '#111827' },
  marker, gap: 16, marker_gap: 16, items: items.map((t) => [{ text: t }]), decorative: false, name: 'list',
});

const SLIDE = {
  id: 'placement',
  components: [
    {
      id: 'texts',
      position: { x: 0, y: 0 },
      elements: [
        text(64, 44, 1152, 56, 'middle', { size: 38, bold: true, line_height: 1.25 }, 'Quarterly planning review'),
        text(64, 120, 560, 120, 'top', { size: 22, line_height: 1.35 }, 'Growth held steady across the regions while the new teams settled in and delivery times fell'),
        text(660, 120, 560, 120, 'bottom', { size: 18, line_height: 1.5 }, 'Bottom anchored note on the right'),
        text(660, 250, 560, 60, 'top', { size: 54, bold: true, line_height: 1.05 }, 'Tight heading'),
        list(64, 260, 'bullet', ['Customers renewed early', 'Support queues shortened']),
        list(64, 420, 'number', ['Plan the launch', 'Hire two engineers', 'Review the budget']),
        {
          type: 'table', position: { x: 660, y: 340 }, size: { width: 560, height: 200 }, decorative: false, name: 'table',
          columns: [{ runs: [{ text: 'Region' }], font: { family: 'Inter', size: 18 } }, { runs: [{ text: 'Share' }], font: { family: 'Inter', size: 18 } }],
          rows: [
            [{ runs: [{ text: 'North' }], font: { family: 'Inter', size: 18 } }, { runs: [{ text: 'Forty' }], font: { family: 'Inter', size: 18 } }],
            [{ runs: [{ text: 'South' }], font: { family: 'Inter', size: 18 } }, { runs: [{ text: 'Sixty' }], font: { family: 'Inter', size: 18 } }],
          ],
        },
      ],
    },
  ],
};

function fontAssets() {
  const out = {};
  for (const f of fs.readdirSync(FACE_DIR)) out[`/vendor/fonts/inter/${f}`] = { type: 'font/woff2', bytes: fs.readFileSync(path.join(FACE_DIR, f)) };
  return out;
}

async function officeFontConfig(dir) {
  const ttf = path.join(dir, 'ttf');
  fs.mkdirSync(ttf, { recursive: true });
  for (const f of fs.readdirSync(FACE_DIR).filter((n) => /-normal\.woff2$/.test(n))) fs.writeFileSync(path.join(ttf, f.replace(/\.woff2$/, '.ttf')), await fontData(fs.readFileSync(path.join(FACE_DIR, f))));
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(conf, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><dir>${ttf}</dir><cachedir>${dir}/fc-cache</cachedir></fontconfig>`);
  return conf;
}

describe('text boxes, lists and table cells of the PPTX drawn by LibreOffice', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, () => {
  let dirs;
  before(() => {
    dirs = tempTree('qv-placement-');
  });
  after(() => {
    if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  it('put every word of the PDF within 1.5 px of its place', async () => {
    const deck = { ...deckRecord('f1de1170-0000-4000-8000-00000000a001', [SLIDE]), fonts: FONTS };
    const api = await startFakeApi({ deck, assets: fontAssets(), cookie: COOKIE });
    try {
      const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${deck.id}`, format, title: `placement-${format}`, fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
      const [pdf, pptx] = await Promise.all([exportAs('pdf'), exportAs('pptx')]);
      assert.equal(pdf.status, 0, pdf.stderr);
      assert.equal(pptx.status, 0, pptx.stderr);
      const out = tmpDir('qv-placement-draw-');
      const conf = await officeFontConfig(out);
      const before = process.env.FONTCONFIG_FILE;
      process.env.FONTCONFIG_FILE = conf;
      let drawn;
      try {
        drawn = pdfWords(convertWithOffice(pptx.response.path, 'pdf', out))[0].words;
      } finally {
        if (before === undefined) delete process.env.FONTCONFIG_FILE;
        else process.env.FONTCONFIG_FILE = before;
      }
      const want = pdfWords(pdf.response.path)[0].words;
      assert.ok(want.length >= 40, `the PDF has ${want.length} words`);
      // Every line at its height, and where a line starts; along the line LibreOffice sets
      // glyphs a little narrower than the browser (up to 0.4 %), so later words may drift
      // by a few pixels. A marker is drawn in the viewer's own bullet face: only its left
      // edge is compared.
      const far = [];
      for (const w of want) {
        const marker = w.text === '\u2022';
        const startsLine = !want.some((o) => o !== w && Math.abs(o.y0 - w.y0) < 2 && o.x1 <= w.x0 + 0.5 && w.x0 - o.x1 < 40);
        const off = (d) => {
          const dx = Math.abs(d.x0 - w.x0) / PX;
          const dy = marker ? 0 : Math.abs(d.y0 - w.y0) / PX;
          return Math.max(dy, startsLine ? dx : Math.max(0, dx - 4 + NEAR));
        };
        const g = drawn.filter((d) => d.text === w.text).map(off);
        const best = g.length ? Math.min(...g) : Infinity;
        if (best > NEAR) far.push(`"${w.text}" at ${(w.x0 / PX).toFixed(0)},${(w.y0 / PX).toFixed(0)}: ${Number.isFinite(best) ? `${best.toFixed(1)} px off` : 'missing'}`);
      }
      assert.deepEqual(far, []);
    } finally {
      await api.close();
    }
  });
});
