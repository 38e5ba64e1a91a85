// How faithfully the PPTX of a deck reproduces its PDF, for every built-in template: a
// reference deck (every layout at typical and at longest content, filled by the layout check,
// which writes the decks: QV_REFERENCE_DECKS; its bullets and bodies hold bold and italic
// words, and it has a list, a table, a chart and an infographic) is exported to PDF and to
// PPTX, and LibreOffice draws the PPTX twice: once with the fonts the PPTX carries available to
// it (a font configuration naming its embedded faces), once with none of them. With the fonts,
// every word of the PDF should be found at the same place (its start and its baseline, within
// 4 px) in the drawing, and every title drawn in the face and weight the PDF has; without them,
// no word may be drawn outside the box that holds it. Every text box has as many paragraphs as
// the renderer draws. The figures go to the test's output (and to bench/README.md by hand);
// QV_FIDELITY_DRAWINGS, when set, receives the files compared.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import JSZip from 'jszip';

import { walkLayout } from '../src/pptx_export/layout_walk.js';
import { edgeAllowancePx } from '../src/pptx_export/text_placement.js';
import { sizeTreeToContent } from '../src/render/content_sizing.js';
import { startFakeApi } from './support/fake_api.mjs';
import { RUNNER_DIR, runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, pdfWords, pdfWordsWithBaselines, tmpDir } from './pptx_tools.mjs';

const DECKS = process.env.QV_REFERENCE_DECKS;
const PUBLIC = path.resolve(RUNNER_DIR, '..', '..', 'public');
const COOKIE = 'session=fidelity';
const PX = 0.75; // PDF points per stage pixel
const NEAR = 4; // px
const EMU = 9525; // per stage pixel
// What each template reaches now (see bench/README.md): the share of PDF words found in place
// and the words drawn outside their boxes without the fonts. No word is outside, and none may
// be. Every word is in place at typical content; at longest content General's and Midnight's
// tables keep six words that LibreOffice's whole-pixel advances push to the next line. A change
// that moves text in the PPTX shows as a drop below these.
// `text`: the same on the slides without a chart (the chart slides' words are the renderer's
// and the native chart's layout of axes, turned labels and legend, see render/chart.js).
const REACHED = {
  corporate: { typical: 1, longest: 1, text: { typical: 1, longest: 1 }, outside: 0 },
  general: { typical: 1, longest: 0.99, text: { typical: 1, longest: 0.99 }, outside: 0 },
  midnight: { typical: 1, longest: 0.99, text: { typical: 1, longest: 0.99 }, outside: 0 },
  paper: { typical: 1, longest: 1, text: { typical: 1, longest: 1 }, outside: 0 },
};
const FIRST_REACH = { typical: 0.9, longest: 0.9, text: { typical: 1, longest: 0.98 }, outside: 0 };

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

// The faces the PPTX carries (its embedded fonts) as files in a folder of their own: what a
// reader that honours embedded fonts draws with. LibreOffice here ignores fonts embedded in a
// PPTX, so they are installed for it instead.
async function embeddedFaceFolder(pptx, dir) {
  const out = path.join(dir, 'ttf');
  fs.mkdirSync(out, { recursive: true });
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const parts = Object.keys(zip.files).filter((n) => /^ppt\/fonts\/[^/]+\.fntdata$/.test(n));
  for (const name of parts) fs.writeFileSync(path.join(out, path.basename(name).replace(/\.fntdata$/, '.ttf')), await zip.file(name).async('nodebuffer'));
  return { dir: out, count: parts.length };
}

// Only DejaVu and the given folders, with the system's rules for families it lacks (an unknown
// family falls back to the sans-serif face, as on a reader's machine).
function fontConfig(dir, fontDirs) {
  const file = path.join(dir, `fonts-${fontDirs.length}.conf`);
  const dirs = ['/usr/share/fonts/truetype/dejavu', ...fontDirs].map((d) => `<dir>${d}</dir>`).join('');
  fs.writeFileSync(file, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>${dirs}<include ignore_missing="yes">/etc/fonts/conf.d</include><cachedir>${dir}/fc-cache</cachedir></fontconfig>`);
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

// Share of the PDF's words that the drawing has with the same text within NEAR px: across
// from the word's start, down from its baseline (a word without one, turned text, by its box's
// top on both sides). Figures for all slides, and apart for the slides at typical content and
// at longest (the reference deck has each layout at typical content, then at longest); the
// pages in `leaveOut` (0-based) are not counted.
function inPlace(want, got, leaveOut = new Set()) {
  const tally = { all: [0, 0], typical: [0, 0], longest: [0, 0] };
  const far = [];
  want.forEach((page, p) => {
    if (leaveOut.has(p)) return;
    const pool = [...(got[p]?.words ?? [])];
    const part = tally[p % 2 ? 'longest' : 'typical'];
    for (const w of page.words) {
      tally.all[1]++;
      part[1]++;
      let best = -1;
      let bestD = Infinity;
      pool.forEach((g, k) => {
        if (!g || g.text !== w.text) return;
        const down = w.base !== undefined && g.base !== undefined ? g.base - w.base : g.y0 - w.y0;
        const d = Math.max(Math.abs(g.x0 - w.x0), Math.abs(down)) / PX;
        if (d < bestD) [best, bestD] = [k, d];
      });
      if (best >= 0 && bestD <= NEAR) {
        tally.all[0]++;
        part[0]++;
        pool[best] = null;
      } else far.push({ slide: p + 1, text: w.text, off: best >= 0 ? bestD : null });
    }
  });
  const share = ([n, of]) => (of ? n / of : 1);
  return { share: share(tally.all), typical: share(tally.typical), longest: share(tally.longest), total: tally.all[1], far };
}
const farList = (far) => far.slice(0, 8).map((f) => `slide ${f.slide} "${f.text}" ${f.off === null ? 'missing' : `${f.off.toFixed(1)} px off`}`).join('; ');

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

// pdftotext gives a word the whole glyph box of its face, for the fallback (DejaVu Sans) 1.3 em
// from 0.93 em above the baseline to 0.37 em below it: taller than the line pitch of most slide
// text (1.1 to 1.25 em), so the boxes of stacked lines overlap and the last line's box reaches
// past the box of a text that fits (the PDF itself, drawn by the renderer, fails a test by
// these boxes dozens of times per deck). A word is outside when its letters are: its glyph box
// without the top and bottom 15 % (above the capitals, below most of the descenders), and
// sideways its whole width.
const EMPTY_BAND = 0.15;

async function wordsOutsideBoxes(pptx, drawn) {
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const outside = [];
  for (const [p, page] of drawn.entries()) {
    const part = zip.file(`ppt/slides/slide${p + 1}.xml`);
    const boxes = part ? textBoxes(await part.async('string')) : [];
    for (const w of page.words) {
      const band = (w.y1 - w.y0) * EMPTY_BAND;
      const [x0, y0, x1, y1] = [w.x0 / PX, (w.y0 + band) / PX, w.x1 / PX, (w.y1 - band) / PX];
      if (!boxes.some((b) => x0 >= b.x - 2 && x1 <= b.x + b.w + 2 && y0 >= b.y - 2 && y1 <= b.y + b.h + 2)) outside.push(`slide ${p + 1} "${w.text}"`);
    }
  }
  return outside;
}

const runsText = (runs) => (Array.isArray(runs) ? runs : []).map((r) => (typeof r?.text === 'string' ? r.text : r?.latex ?? '')).join('');
const sameBox = (a, b) => Math.abs(a.x - b.x) <= 1 && Math.abs(a.y - b.y) <= 1 && Math.abs(a.w - b.w) <= 1 && Math.abs(a.h - b.h) <= 1;
// The PPTX box of a text: the tree's box, or that box grown upward where the browser's first
// line reaches above it, and downward by the little the writer moves a body down that the
// browser sets lower on its lines than the viewer (at most a tenth of the box), and sideways
// by at most `widened` where the page's lines end at its right edge (see widenedAtEdge); it
// always covers the tree's box.
const holdsBox = (pptx, tree, widened = 0) => {
  if (sameBox(pptx, tree)) return true;
  const below = pptx.y + pptx.h - (tree.y + tree.h);
  const sides = pptx.x <= tree.x + 1 && pptx.x + pptx.w >= tree.x + tree.w - 1 && pptx.w - tree.w <= widened + 1;
  return sides && pptx.y <= tree.y + 1 && below >= -1 && below <= Math.max(1, tree.h / 10);
};
// The most the writer widens a text at its right edge: a tenth of its largest type.
const widening = (el) => {
  const runs = el.type === 'text-list' ? (el.items ?? []).flatMap((it) => (Array.isArray(it) ? it : it?.runs ?? [])) : el.runs ?? [];
  return edgeAllowancePx(Math.max(el.font?.size ?? 16, ...runs.map((r) => (typeof r?.font?.size === 'number' ? r.font.size : 0))));
};

// The text shapes and tables of a slide part: their boxes (stage pixels) and the <a:p> count of
// each text body (a table: of each cell).
function textBodies(xml) {
  const out = [];
  for (const m of xml.matchAll(/<p:sp>(.*?)<\/p:sp>|<p:graphicFrame>(.*?)<\/p:graphicFrame>/gs)) {
    const body = m[1] ?? m[2];
    const off = /<a:off x="(-?\d+)" y="(-?\d+)"\/>\s*<a:ext cx="(\d+)" cy="(\d+)"\/>/.exec(body);
    if (!off) continue;
    const box = { x: +off[1] / EMU, y: +off[2] / EMU, w: +off[3] / EMU, h: +off[4] / EMU };
    const count = (x) => (x.match(/<a:p>/g) ?? []).length;
    if (m[1] && /<p:txBody>/.test(body)) out.push({ box, paragraphs: [count(/<p:txBody>.*<\/p:txBody>/s.exec(body)[0])] });
    else if (m[2] && /<a:tbl>/.test(body)) out.push({ box, table: true, paragraphs: [...body.matchAll(/<a:tc\b[^>]*>(.*?)<\/a:tc>/gs)].map((c) => count(c[1])) });
  }
  return out;
}

// Per text box, the paragraphs the renderer draws (a text: one block, its newlines breaking
// lines within it; a list: one per item; a table: one per cell) against the <a:p> elements of
// the PPTX's shape at the same place. A run of its own (a bold word) must not split a paragraph.
async function paragraphMismatches(pptx, slides) {
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const out = [];
  for (const [p, layout] of slides.entries()) {
    const bodies = textBodies(await zip.file(`ppt/slides/slide${p + 1}.xml`).async('string'));
    for (const { element: el, box } of walkLayout(layout)) {
      let want;
      if (el.type === 'text') want = [1];
      else if (el.type === 'text-list') want = [Math.max(1, (el.items ?? []).length)];
      else if (el.type === 'table') want = [...(el.columns ?? []), ...(el.rows ?? []).flat()].map(() => 1);
      else continue;
      // A table is as tall as its rows, not its box.
      const got = bodies.find((b) => (el.type === 'table' ? b.table && sameBox({ ...b.box, h: 0 }, { ...box, h: 0 }) : !b.table && holdsBox(b.box, box, widening(el))));
      const label = `slide ${p + 1} ${el.type} ${el.name ?? ''} "${runsText(el.runs ?? el.items?.[0] ?? el.columns?.[0]?.runs).slice(0, 30)}"`;
      if (!got) out.push(`${label}: no text body in the PPTX`);
      else if (el.type !== 'table' && got.paragraphs[0] !== want[0]) out.push(`${label}: ${want[0]} paragraphs drawn, ${got.paragraphs[0]} in the PPTX`);
      else if (el.type === 'table' && got.paragraphs.some((n) => n !== 1)) out.push(`${label}: a cell of ${Math.max(...got.paragraphs)} paragraphs`);
    }
  }
  return out;
}

// The face each line of text of a PDF is drawn in: per page, [{ text, family, bold }], the
// family as the file names it (subset tag removed), bold as poppler reads the face's name.
function pdfLineFaces(pdf) {
  const xml = execFileSync('pdftohtml', ['-xml', '-i', '-q', '-stdout', pdf], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const pages = [];
  // Font ids hold for the whole document: a page names only the fonts it is the first to use.
  const fonts = {};
  for (const page of xml.matchAll(/<page number="(\d+)"[^>]*>(.*?)<\/page>/gs)) {
    for (const f of page[2].matchAll(/<fontspec id="(\d+)"[^>]*family="([^"]*)"/g)) fonts[f[1]] = f[2].replace(/^[A-Z]{6}\+/, '');
    pages[+page[1] - 1] = [...page[2].matchAll(/<text [^>]*font="(\d+)"[^>]*>(.*?)<\/text>/gs)].map((t) => ({
      text: t[2].replace(/<[^>]+>/g, '').replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&#39;/g, "'").trim(),
      family: fonts[t[1]] ?? '',
      bold: /<b>/.test(t[2]),
    }));
  }
  return pages;
}

const squash = (s) => String(s).toLowerCase().replace(/[^a-z0-9]/g, '');

// Every slide title (a text named title or heading): the weight and face the PDF drew its first
// line in, against the PPTX's run (its bold flag) and the face the drawing with the deck's
// fonts used. A title drawn heavier or in another face is listed.
async function titleWeightMismatches(pptx, slides, pdfFaces, drawnFaces) {
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const out = [];
  let checked = 0;
  for (const [p, layout] of slides.entries()) {
    const xml = await zip.file(`ppt/slides/slide${p + 1}.xml`).async('string');
    for (const { element: el } of walkLayout(layout)) {
      if (el.type !== 'text' || !['title', 'heading'].includes(el.name)) continue;
      const text = runsText(el.runs);
      // The longest line the title holds: a bold word of a list below it may be part of it too.
      const lineOf = (faces) => (faces[p] ?? []).filter((l) => l.text.length >= 3 && text.includes(l.text)).sort((a, b) => b.text.length - a.text.length)[0];
      const want = lineOf(pdfFaces);
      const got = lineOf(drawnFaces);
      if (!want) continue;
      checked++;
      const label = `slide ${p + 1} ${el.name} "${text.slice(0, 24)}"`;
      if (!got) {
        out.push(`${label}: not found in the drawing`);
        continue;
      }
      const family = squash(String(el.font?.family ?? '').split(',')[0]);
      const run = [...xml.matchAll(/<a:r><a:rPr([^>]*)>.*?<a:t>([^<]*)<\/a:t><\/a:r>/gs)].find((r) => r[2].length >= 3 && text.includes(r[2]));
      if (!run) out.push(`${label}: no run in the PPTX`);
      else if (/ b="1"/.test(run[1]) !== want.bold) out.push(`${label}: the PDF draws it ${want.bold ? 'bold' : 'regular'}, the PPTX run says ${/ b="1"/.test(run[1]) ? 'bold' : 'regular'}`);
      if (got.bold !== want.bold) out.push(`${label}: drawn ${got.bold ? 'bold' : 'regular'} (${got.family}), the PDF ${want.bold ? 'bold' : 'regular'} (${want.family})`);
      if (squash(want.family).startsWith(family) && !squash(got.family).startsWith(family)) out.push(`${label}: drawn in ${got.family}, the PDF in ${want.family}`);
    }
  }
  return { out, checked };
}

// What a reference deck must hold for the measure to cover it.
function deckCoverage(slides) {
  const kinds = new Set();
  let boldInList = 0;
  let italicInList = 0;
  for (const layout of slides)
    for (const { element: el } of walkLayout(layout)) {
      kinds.add(el.type);
      const listRuns = el.type === 'text-list' ? (el.items ?? []).flat() : [];
      boldInList += listRuns.filter((r) => r?.font?.bold === true).length;
      italicInList += listRuns.filter((r) => r?.font?.italic === true).length;
    }
  return { kinds, boldInList, italicInList };
}

// The deck exported to PDF and to PPTX through the runner, served by a fake API with the
// packaged files of its fonts.
async function exportBoth(deck, dirs) {
  const api = await startFakeApi({ deck, assets: fontAssets(deck.fonts), cookie: COOKIE });
  try {
    const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${deck.id}`, format, title: `${deck.title}-${format}`, fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
    const [pdf, pptx] = await Promise.all([exportAs('pdf'), exportAs('pptx')]);
    assert.equal(pdf.status, 0, pdf.stderr);
    assert.equal(pptx.status, 0, pptx.stderr);
    return { pdf: pdf.response.path, pptx: pptx.response.path };
  } finally {
    await api.close();
  }
}

const deckOf = (id, title, fonts, uis) => ({
  id,
  title,
  fonts,
  theme: null,
  slides: uis.map((ui, i) => ({ id: `s${i}`, presentation: id, layout_group: title, layout: ui.id, index: i, content: {}, html_content: null, speaker_note: '', properties: null, ui })),
});

// LibreOffice's drawing of a PPTX with the faces it embeds installed.
async function drawnWithItsFaces(pptx, out) {
  const faces = await embeddedFaceFolder(pptx, out);
  assert.ok(faces.count > 0, 'the PPTX carries the deck\'s fonts');
  return drawWithFonts(pptx, fontConfig(out, [faces.dir]), fs.mkdtempSync(path.join(out, 'with-')));
}

// A copy of a PPTX with the text shape that holds `text` moved by (dx, dy) stage pixels.
async function movedCopy(pptx, text, dx, dy, out) {
  const zip = await JSZip.loadAsync(fs.readFileSync(pptx));
  const name = 'ppt/slides/slide1.xml';
  const xml = await zip.file(name).async('string');
  let moved = 0;
  const next = xml.replace(/<p:sp>.*?<\/p:sp>/gs, (sp) => {
    if (!sp.includes(`<a:t>${text}</a:t>`)) return sp;
    moved++;
    return sp.replace(/<a:off x="(-?\d+)" y="(-?\d+)"\/>/, (_, x, y) => `<a:off x="${+x + dx * EMU}" y="${+y + dy * EMU}"/>`);
  });
  assert.equal(moved, 1, `one shape holds "${text}"`);
  zip.file(name, next);
  const file = path.join(out, 'moved.pptx');
  fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer' }));
  return file;
}

const textElement = (x, y, w, h, family, size, text) => {
  const font = { size, family, color: '#1C1917', bold: null, italic: null, underline: null, line_height: 1.25, letter_spacing: null, ellipsis: null, opacity: null };
  return { position: { x, y }, size: { width: w, height: h }, rotation: null, flip_h: null, flip_v: null, type: 'text', font, alignment: { horizontal: 'left', vertical: 'top' }, fill: null, stroke: null, shadow: null, runs: [{ text, font }], decorative: false, name: 'body' };
};

// The measure itself, on a deck of one slide: a heading in a face taller than poppler's
// assumed 0.95 em ascent (Playfair Display, 1.082 em) over a body in another. Drawn as
// written, every word is in place; with the heading's shape moved 5 px up in the PPTX, its
// words, and only they, are 5 px off. Read by the top of pdftotext's boxes, a heading drawn
// that much too high counted as in place.
describe('the fidelity measure', { skip: !HAVE_OFFICE && 'LibreOffice or poppler missing' }, () => {
  let dirs;
  before(() => {
    dirs = tempTree('qv-fidelity-measure-');
  });
  after(() => {
    if (dirs) fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  it('finds every word of a PPTX drawn as written in place, and the words of a shape moved 5 px up off by 5 px', async () => {
    const heading = 'Quarterly results review';
    const ui = { id: 'measure', components: [{ id: 'content', position: { x: 0, y: 0 }, elements: [textElement(64, 60, 1152, 80, 'Playfair Display', 56, heading), textElement(64, 220, 1152, 80, 'Source Sans 3', 26, 'Growth came from new markets and steady teams')] }] };
    const fonts = { 'Playfair Display': '/vendor/fonts/playfair-display/playfair-display-latin-400-normal.woff2', 'Source Sans 3': '/vendor/fonts/source-sans-3/source-sans-3-latin-400-normal.woff2' };
    const files = await exportBoth(deckOf('f1de1170-0000-4000-8000-0000000000ff', 'measure', fonts, [ui]), dirs);
    const out = tmpDir('qv-fidelity-measure-');
    const want = pdfWordsWithBaselines(files.pdf);
    const asWritten = inPlace(want, pdfWordsWithBaselines(await drawnWithItsFaces(files.pptx, fs.mkdtempSync(path.join(out, 'as-written-')))));
    assert.equal(asWritten.share, 1, farList(asWritten.far));
    const movedOut = fs.mkdtempSync(path.join(out, 'moved-'));
    const moved = inPlace(want, pdfWordsWithBaselines(await drawnWithItsFaces(await movedCopy(files.pptx, heading, 0, -5, movedOut), movedOut)));
    assert.deepEqual(moved.far.map((f) => f.text), heading.split(' '), farList(moved.far));
    for (const f of moved.far) assert.ok(Math.abs(f.off - 5) <= 0.75, `"${f.text}" ${f.off} px off`);
  });

  // 22 px is 137.5 pixels of LibreOffice's 600 dpi reference device, which sets it at 137: the
  // words at the end of a line this long were 4 to 5 px early. On the grid it reads the size
  // the PDF has.
  it('ends a 1,000 px line of 22 px text where the PDF ends it', async () => {
    const line = 'Growth came from new markets, steady teams and careful planning in every region that we serve today';
    const ui = { id: 'grid', components: [{ id: 'content', position: { x: 0, y: 0 }, elements: [textElement(64, 200, 1152, 40, 'IBM Plex Sans', 22, line)] }] };
    const fonts = { 'IBM Plex Sans': '/vendor/fonts/ibm-plex-sans/ibm-plex-sans-latin-400-normal.woff2' };
    const files = await exportBoth(deckOf('f1de1170-0000-4000-8000-0000000000fe', 'grid', fonts, [ui]), dirs);
    const want = pdfWordsWithBaselines(files.pdf);
    const words = want[0].words;
    assert.equal(new Set(words.map((w) => Math.round(w.base))).size, 1, 'the PDF sets the text on one line');
    assert.ok((words.at(-1).x1 - words[0].x0) / PX > 1000, `the line is ${((words.at(-1).x1 - words[0].x0) / PX).toFixed(0)} px long`);
    const drawn = pdfWordsWithBaselines(await drawnWithItsFaces(files.pptx, tmpDir('qv-fidelity-grid-')));
    for (const w of words) {
      const got = drawn[0].words.find((g) => g.text === w.text && Math.abs(g.base - w.base) / PX <= 1.5);
      assert.ok(got, `"${w.text}" drawn on the PDF's baseline`);
      assert.ok(Math.abs(got.x0 - w.x0) / PX <= 2, `"${w.text}" starts ${((got.x0 - w.x0) / PX).toFixed(1)} px from the PDF's`);
    }
  });
});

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
      const files = await exportBoth(deckOf(id, `${name}-reference`, ref.fonts, ref.slides), dirs);
      const out = tmpDir(`qv-fidelity-${name}-`);
      const withFontsPdf = await drawnWithItsFaces(files.pptx, out);
      const withFonts = pdfWordsWithBaselines(withFontsPdf);
      const bare = pdfWords(drawWithFonts(files.pptx, fontConfig(out, []), fs.mkdtempSync(path.join(out, 'bare-'))));
      const want = pdfWordsWithBaselines(files.pdf);
      if (process.env.QV_FIDELITY_DRAWINGS) {
        const keep = process.env.QV_FIDELITY_DRAWINGS;
        fs.mkdirSync(keep, { recursive: true });
        fs.copyFileSync(files.pdf, path.join(keep, `${name}.pdf`));
        fs.copyFileSync(files.pptx, path.join(keep, `${name}.pptx`));
        for (const kind of ['with', 'bare']) {
          const dir = fs.readdirSync(out).find((d) => d.startsWith(`${kind}-`));
          fs.copyFileSync(path.join(out, dir, fs.readdirSync(path.join(out, dir)).find((f) => f.endsWith('.pdf'))), path.join(keep, `${name}-pptx-${kind === 'with' ? 'with-fonts' : 'without-fonts'}.pdf`));
        }
      }
      assert.equal(withFonts.length, want.length, 'one page per slide');
      const covered = deckCoverage(ref.slides);
      for (const kind of ['text-list', 'table', 'chart', 'infographic']) assert.ok(covered.kinds.has(kind), `the reference deck holds a ${kind}`);
      assert.ok(covered.boldInList > 0 && covered.italicInList > 0, `bold (${covered.boldInList}) and italic (${covered.italicInList}) runs in the deck's lists`);
      // The boxes as the export draws them: the built-in layouts sized to their content.
      const drawn = ref.slides.map((layout) => sizeTreeToContent(structuredClone(layout)));
      const paragraphs = await paragraphMismatches(files.pptx, drawn);
      assert.deepEqual(paragraphs, [], 'paragraphs per text box');
      const titles = await titleWeightMismatches(files.pptx, drawn, pdfLineFaces(files.pdf), pdfLineFaces(withFontsPdf));
      assert.ok(titles.checked >= ref.slides.length / 2, `${titles.checked} titles compared`);
      assert.deepEqual(titles.out, [], 'title weights and faces');
      const placed = inPlace(want, withFonts);
      const chartSlides = new Set(ref.slides.flatMap((layout, p) => (walkLayout(layout).some(({ element }) => element.type === 'chart') ? [p] : [])));
      const text = inPlace(want, withFonts, chartSlides);
      const outside = await wordsOutsideBoxes(files.pptx, bare);
      const pct = (x) => `${(x * 100).toFixed(1)} %`;
      console.log(`fidelity ${name}: ${pct(placed.share)} of ${placed.total} words in place with the fonts (typical ${pct(placed.typical)}, longest ${pct(placed.longest)}; without the chart slides ${pct(text.typical)} / ${pct(text.longest)}); ${outside.length} words outside their boxes without them`);
      const reached = REACHED[name] ?? FIRST_REACH;
      const atPart = (far, part) => farList(far.filter((f) => (f.slide % 2 === 0) === (part === 'longest')));
      for (const part of ['typical', 'longest']) {
        assert.ok(placed[part] >= reached[part], `${pct(placed[part])} in place at ${part} content: ${atPart(placed.far, part)}`);
        assert.ok(text[part] >= reached.text[part], `${pct(text[part])} in place at ${part} content without the chart slides: ${atPart(text.far, part)}`);
      }
      assert.ok(outside.length <= reached.outside, `${outside.length} words outside their boxes: ${outside.slice(0, 10).join('; ')}`);
    });
  }
});
