// How faithfully the PPTX of a deck reproduces its PDF, for every built-in template: a
// reference deck (every layout at typical and at longest content, filled by the layout check,
// which writes the decks: QV_REFERENCE_DECKS) is exported to PDF and to PPTX, and LibreOffice
// draws the PPTX twice: once with the deck's fonts available to it (a font configuration
// naming the packaged files), once with none of them. With the fonts, every word of the PDF
// should be found at the same place (within 4 px) in the drawing; without them, no word may
// be drawn outside the box that holds it. The figures go to the test's output (and to
// bench/README.md by hand); QV_FIDELITY_DRAWINGS, when set, receives the files compared.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import JSZip from 'jszip';

import { fontData } from '../src/pptx_export/embedded_fonts.js';
import { startFakeApi } from './support/fake_api.mjs';
import { RUNNER_DIR, runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir } from './pptx_tools.mjs';

const DECKS = process.env.QV_REFERENCE_DECKS;
const PUBLIC = path.resolve(RUNNER_DIR, '..', '..', 'public');
const COOKIE = 'session=fidelity';
const PX = 0.75; // PDF points per stage pixel
const NEAR = 4; // px
const EMU = 9525; // per stage pixel
// What each template reaches now (see bench/README.md): the share of PDF words found in place
// and the words drawn outside their boxes without the fonts. Neither is where it should be
// (every word in place, none outside); these hold the ground gained, and a change that moves
// text in the PPTX shows as a drop below them. Raise them as the PPTX comes closer.
const REACHED = {
  corporate: { inPlace: 0.71, outside: 18 },
  general: { inPlace: 0.73, outside: 17 },
  midnight: { inPlace: 0.7, outside: 17 },
  paper: { inPlace: 0.65, outside: 14 },
};
const FIRST_REACH = { inPlace: 0.9, outside: 0 };

const templates = DECKS && fs.existsSync(DECKS) ? fs.readdirSync(DECKS).filter((f) => f.endsWith('.json')).sort() : [];

// The packaged files of the deck's families, served where the server serves them.
function fontAssets(fonts) {
  const out = {};
  for (const url of Object.values(fonts)) {
    const dir = path.dirname(url);
    for (const f of fs.readdirSync(path.join(PUBLIC, dir))) out[`${dir}/${f}`] = { type: 'font/woff2', bytes: fs.readFileSync(path.join(PUBLIC, dir, f)) };
  }
  return out;
}

// The deck's packaged faces as TrueType files in a folder of their own: LibreOffice draws no
// WOFF2 font even where fontconfig lists it.
async function trueTypeFolder(fonts, dir) {
  const out = path.join(dir, 'ttf');
  fs.mkdirSync(out, { recursive: true });
  for (const url of Object.values(fonts)) {
    const from = path.join(PUBLIC, path.dirname(url));
    for (const f of fs.readdirSync(from).filter((n) => n.endsWith('.woff2'))) fs.writeFileSync(path.join(out, f.replace(/\.woff2$/, '.ttf')), await fontData(fs.readFileSync(path.join(from, f))));
  }
  return out;
}

function fontConfig(dir, fontDirs) {
  const file = path.join(dir, `fonts-${fontDirs.length}.conf`);
  const dirs = ['/usr/share/fonts/truetype/dejavu', ...fontDirs].map((d) => `<dir>${d}</dir>`).join('');
  fs.writeFileSync(file, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>${dirs}<cachedir>${dir}/fc-cache</cachedir></fontconfig>`);
  return file;
}

function drawWithFonts(pptx, conf, outDir) {
  const before = process.env.FONTCONFIG_FILE;
  process.env.FONTCONFIG_FILE = conf;
  try {
    return convertWithOffice(pptx, 'pdf', outDir);
  } finally {
    if (before === undefined) delete process.env.FONTCONFIG_FILE;
    else process.env.FONTCONFIG_FILE = before;
  }
}

// Share of the PDF's words that the drawing has with the same text within NEAR px.
function inPlace(want, got) {
  let found = 0;
  let total = 0;
  const far = [];
  want.forEach((page, p) => {
    const pool = [...(got[p]?.words ?? [])];
    for (const w of page.words) {
      total++;
      let best = -1;
      let bestD = Infinity;
      pool.forEach((g, k) => {
        if (!g || g.text !== w.text) return;
        const d = Math.max(Math.abs(g.x0 - w.x0), Math.abs(g.y0 - w.y0)) / PX;
        if (d < bestD) [best, bestD] = [k, d];
      });
      if (best >= 0 && bestD <= NEAR) {
        found++;
        pool[best] = null;
      } else if (far.length < 8) far.push(`slide ${p + 1} "${w.text}" ${best >= 0 ? `${bestD.toFixed(1)} px off` : 'missing'}`);
    }
  });
  return { share: total ? found / total : 1, total, far };
}

// The boxes of a slide part that hold text (text shapes, tables, charts), in stage pixels.
function textBoxes(xml) {
  const out = [];
  for (const m of xml.matchAll(/<p:sp>(.*?)<\/p:sp>|<p:graphicFrame>(.*?)<\/p:graphicFrame>/gs)) {
    const body = m[1] ?? m[2];
    if (m[1] && !/<a:t>/.test(body)) continue;
    const off = /<a:off x="(-?\d+)" y="(-?\d+)"\/>\s*<a:ext cx="(\d+)" cy="(\d+)"\/>/.exec(body);
    if (off) out.push({ x: +off[1] / EMU, y: +off[2] / EMU, w: +off[3] / EMU, h: +off[4] / EMU });
  }
  return out;
}

async function wordsOutsideBoxes(pptx, drawn) {
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const outside = [];
  for (const [p, page] of drawn.entries()) {
    const part = zip.file(`ppt/slides/slide${p + 1}.xml`);
    const boxes = part ? textBoxes(await part.async('string')) : [];
    for (const w of page.words) {
      const [x0, y0, x1, y1] = [w.x0 / PX, w.y0 / PX, w.x1 / PX, w.y1 / PX];
      if (!boxes.some((b) => x0 >= b.x - 2 && x1 <= b.x + b.w + 2 && y0 >= b.y - 2 && y1 <= b.y + b.h + 2)) outside.push(`slide ${p + 1} "${w.text}"`);
    }
  }
  return outside;
}

describe('exports of the built-in templates\' reference decks', { skip: (!HAVE_OFFICE && 'LibreOffice or poppler missing') || (!templates.length && 'QV_REFERENCE_DECKS names no reference decks (the layout check writes them)') }, () => {
  let dirs;
  before(() => {
    dirs = tempTree('qv-fidelity-');
  });
  after(() => {
    if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  for (const file of templates) {
    const name = path.basename(file, '.json');
    it(`${name}: the PPTX puts the PDF's words in place, and keeps them in their boxes without the fonts`, async () => {
      const ref = JSON.parse(fs.readFileSync(path.join(DECKS, file), 'utf8'));
      const id = `f1de1170-0000-4000-8000-${String(templates.indexOf(file)).padStart(12, '0')}`;
      const slides = ref.slides.map((ui, i) => ({ id: `s${i}`, presentation: id, layout_group: name, layout: ui.id, index: i, content: {}, html_content: null, speaker_note: '', properties: null, ui }));
      const deck = { id, title: `${name} reference`, slides, fonts: ref.fonts, theme: null };
      const api = await startFakeApi({ deck, assets: fontAssets(ref.fonts), cookie: COOKIE });
      try {
        const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${id}`, format, title: `${name}-${format}`, fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
        const [pdf, pptx] = await Promise.all([exportAs('pdf'), exportAs('pptx')]);
        assert.equal(pdf.status, 0, pdf.stderr);
        assert.equal(pptx.status, 0, pptx.stderr);
        const out = tmpDir(`qv-fidelity-${name}-`);
        const fontDirs = [await trueTypeFolder(ref.fonts, out)];
        const withFonts = pdfWords(drawWithFonts(pptx.response.path, fontConfig(out, fontDirs), fs.mkdtempSync(path.join(out, 'with-'))));
        const bare = pdfWords(drawWithFonts(pptx.response.path, fontConfig(out, []), fs.mkdtempSync(path.join(out, 'bare-'))));
        const want = pdfWords(pdf.response.path);
        if (process.env.QV_FIDELITY_DRAWINGS) {
          const keep = process.env.QV_FIDELITY_DRAWINGS;
          fs.mkdirSync(keep, { recursive: true });
          fs.copyFileSync(pdf.response.path, path.join(keep, `${name}.pdf`));
          fs.copyFileSync(pptx.response.path, path.join(keep, `${name}.pptx`));
          for (const kind of ['with', 'bare']) {
            const dir = fs.readdirSync(out).find((d) => d.startsWith(`${kind}-`));
            fs.copyFileSync(path.join(out, dir, fs.readdirSync(path.join(out, dir)).find((f) => f.endsWith('.pdf'))), path.join(keep, `${name}-pptx-${kind === 'with' ? 'with-fonts' : 'without-fonts'}.pdf`));
          }
        }
        assert.equal(withFonts.length, want.length, 'one page per slide');
        const placed = inPlace(want, withFonts);
        const outside = await wordsOutsideBoxes(pptx.response.path, bare);
        console.log(`fidelity ${name}: ${(placed.share * 100).toFixed(1)} % of ${placed.total} words in place with the fonts; ${outside.length} words outside their boxes without them`);
        const reached = REACHED[name] ?? FIRST_REACH;
        assert.ok(placed.share >= reached.inPlace, `${(placed.share * 100).toFixed(1)} % in place: ${placed.far.join('; ')}`);
        assert.ok(outside.length <= reached.outside, `${outside.length} words outside their boxes: ${outside.slice(0, 10).join('; ')}`);
      } finally {
        await api.close();
      }
    });
  }
});
