// Helpers of the PPTX tests: LibreOffice and poppler runs, PDF words and pixels, and the
// flattening of converted layouts into absolute boxes.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Folders made here are removed when the test process ends, whatever the tests did.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) fs.rmSync(dir, { recursive: true, force: true });
});
export const tmpDir = (prefix) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeDirs.push(dir);
  return dir;
};

const has = (cmd) => {
  try {
    execFileSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
export const HAVE_OFFICE = has('soffice') && has('pdftoppm') && has('pdftotext');

// LibreOffice's "major.minor", asked once per test process.
let officeVersion;
const versionOfOffice = () => {
  if (officeVersion === undefined) officeVersion = /\s(\d+\.\d+)[.\s]/.exec(execFileSync('soffice', ['--version'], { encoding: 'utf8' }))?.[1] ?? null;
  return officeVersion;
};

// A profile that has not yet run at LibreOffice's own version makes it run its graphics
// self-tests first, about 15 CPU-seconds at every headless start (a headless run never records
// the version); the profile written with that version as the last one seen starts without them.
function preparedProfile(profile) {
  const version = versionOfOffice();
  if (!version) return;
  fs.mkdirSync(path.join(profile, 'user'), { recursive: true });
  fs.writeFileSync(path.join(profile, 'user', 'registrymodifications.xcu'), `<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>${version}</value></prop></item>
</oor:items>
`);
}

// soffice with a profile of its own, so parallel tests never share one.
export function soffice(args, cwd) {
  const profile = tmpDir('qv-lo-profile-');
  try {
    preparedProfile(profile);
    execFileSync('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', ...args], { cwd, stdio: 'pipe', timeout: 180000 });
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

export function convertWithOffice(file, format, outDir) {
  soffice(['--convert-to', format, '--outdir', outDir, file], outDir);
  const out = path.join(outDir, `${path.basename(file, path.extname(file))}.${format}`);
  if (!fs.existsSync(out)) throw new Error(`LibreOffice did not write ${out}`);
  return out;
}

// Pages of a PDF: [{ width, height, words: [{ text, x0, y0, x1, y1 }] }] in points.
export function pdfWords(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  const pages = [];
  for (const m of html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)) {
    const words = [...m[3].matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((w) => ({
      text: w[5].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>'),
      x0: +w[1], y0: +w[2], x1: +w[3], y1: +w[4],
    }));
    pages.push({ width: +m[1], height: +m[2], words });
  }
  return pages;
}

// The words of a page that LibreOffice's drawing of a PPTX puts elsewhere than the PDF has them,
// pairing the two pages' words in reading order: "word: dx .. dy .." for each one more than
// `limit` px off (and, with `sizes`, more than `limit` px taller or shorter). `want` and `got`
// are pdfWords pages.
export function wordsOutOfPlace(want, got, { limit = 4, sizes = false, label = '' } = {}) {
  const PX = 0.75;
  const far = [];
  want.words.forEach((w, i) => {
    const g = got.words[i];
    const dx = Math.abs(g.x0 - w.x0) / PX;
    const dy = Math.abs(g.y0 - w.y0) / PX;
    const size = Math.abs((g.y1 - g.y0) - (w.y1 - w.y0)) / PX;
    if (dx > limit || dy > limit || (sizes && size > limit)) {
      far.push(`${label}${w.text}: dx ${dx.toFixed(1)} dy ${dy.toFixed(1)}${sizes ? ` size ${size.toFixed(1)}` : ''}`);
    }
  });
  return far;
}

// Where each glyph of a PDF is drawn: per page, the origins ({ x, y } in points, y down) of
// its glyphs, y being the baseline. pdftotext's word boxes cannot give this: their top and
// bottom come from the ascent and descent the PDF's font descriptor states, and writers state
// different ones for the same face (Chromium the face's own; LibreOffice 0, for which poppler
// assumes 0.95 em), so the same line of a tall face reads several pixels apart. Cairo's SVG
// writes every glyph as a use of its outline at its origin; text drawn with transparency goes
// to a surface of its own, placed on the page by a transform, so surfaces are followed.
export function pdfGlyphOrigins(pdf) {
  const svg = execFileSync('pdftocairo', ['-svg', pdf, '-'], { encoding: 'utf8', maxBuffer: 512 << 20 });
  const surfaces = new Map();
  const pages = [];
  const open = [];
  // A document of one page has no page elements: its drawing lies outside the definitions.
  const single = { glyphs: [], uses: [] };
  let owner = single;
  let defs = 0;
  for (const m of svg.matchAll(/<(\/?)([a-zA-Z]+)\b([^>]*?)(\/?)>/g)) {
    const [, close, tag, attrs, selfClosing] = m;
    if (close) {
      const top = open.pop();
      if (top?.tag === 'defs') defs--;
      if (top?.owns) owner = top.before;
      continue;
    }
    const attr = (n) => new RegExp(`\\b${n}="([^"]*)"`).exec(attrs)?.[1];
    const entry = { tag, owns: false, before: owner };
    if (tag === 'defs') defs++;
    if (tag === 'page' || (tag === 'g' && defs > 0 && /^surface\d+$/.test(attr('id') ?? ''))) {
      owner = { glyphs: [], uses: [] };
      if (tag === 'page') pages.push(owner);
      else surfaces.set(attr('id'), owner);
      entry.owns = true;
    } else if (tag === 'use' && (defs === 0 || owner !== single)) {
      const href = attr('xlink:href') ?? '';
      const t = /matrix\(([^)]*)\)/.exec(attr('transform') ?? '');
      const matrix = t ? t[1].split(/[ ,]+/).map(Number) : IDENTITY;
      if (href.startsWith('#glyph')) owner.glyphs.push(applyMatrix(matrix, +attr('x'), +attr('y')));
      else if (href.startsWith('#surface')) owner.uses.push({ id: href.slice(1), matrix });
    }
    if (!selfClosing) open.push(entry);
  }
  if (!pages.length) pages.push(single);
  const place = (rec, matrix, depth, out) => {
    for (const g of rec.glyphs) out.push(applyMatrix(matrix, g.x, g.y));
    if (depth < 8) for (const u of rec.uses) if (surfaces.has(u.id)) place(surfaces.get(u.id), multiply(matrix, u.matrix), depth + 1, out);
    return out;
  };
  return pages.map((p) => place(p, IDENTITY, 0, []));
}
const IDENTITY = [1, 0, 0, 1, 0, 0];
const applyMatrix = (m, x, y) => ({ x: m[0] * x + m[2] * y + m[4], y: m[1] * x + m[3] * y + m[5] });
const multiply = (a, b) => [a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3], a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]];

// Glyphs set on a line turned by 45 degrees (rising to the right, as turned chart category
// labels are): their origins share x + y. Each line of at least two glyphs, its origins in
// reading order (left to right).
// LibreOffice rounds each glyph's place, so a long line drifts off by up to a point: each glyph
// is taken against the one before it.
const TURN_TOLERANCE = 1; // pt off the line through the glyph before
const TURN_PITCH = 8; // pt along x: farther apart, two glyphs are on different labels
function turnedLines(origins) {
  const sorted = [...origins].sort((a, b) => a.x - b.x);
  const lines = [];
  for (const o of sorted) {
    const line = lines.find((l) => {
      const last = l[l.length - 1];
      const dx = o.x - last.x;
      return dx > 0.05 && dx <= TURN_PITCH && Math.abs(last.x + last.y - (o.x + o.y)) <= TURN_TOLERANCE;
    });
    if (line) line.push(o);
    else lines.push([o]);
  }
  return lines.filter((l) => l.length >= 2);
}

// poppler breaks turned text into pieces of a few letters, each boxed by its corners. The pieces
// of one turned line are put back together into one word whose start (x0) and baseline (base)
// are its first glyph's origin: a turned label is compared whole, by where it begins.
function joinTurnedWords(words, origins) {
  const lines = turnedLines(origins);
  if (!lines.length) return words;
  // A piece lies on the turned line whose glyphs it boxes (their origins up to a point outside
  // the corners poppler gives it); where the boxes of neighbouring labels' pieces reach each
  // other's glyphs, the line through the piece's middle holds it (the middle lies a few points
  // above its baseline, neighbouring lines are a band apart).
  const pieces = lines.map(() => []);
  const rest = [];
  const inBox = (w, o) => o.x >= w.x0 - 1 && o.x <= w.x1 + 1 && o.y >= w.y0 - 1 && o.y <= w.y1 + 1;
  for (const w of words) {
    const middle = (w.x0 + w.x1) / 2 + (w.y0 + w.y1) / 2;
    let best = -1;
    let bestD = Infinity;
    lines.forEach((glyphs, k) => {
      const inside = glyphs.filter((o) => inBox(w, o));
      if (!inside.length) return;
      const d = Math.abs(inside[0].x + inside[0].y - middle);
      if (d < bestD) [best, bestD] = [k, d];
    });
    // A level word's own glyphs are on no turned line.
    if (best >= 0 && bestD <= 10) pieces[best].push(w);
    else rest.push(w);
  }
  const joined = [];
  pieces.forEach((ws, k) => {
    if (!ws.length) return;
    ws.sort((a, b) => a.x0 - b.x0);
    const first = lines[k][0];
    joined.push({ text: ws.map((w) => w.text).join(''), x0: first.x, y0: Math.min(...ws.map((w) => w.y0)), x1: Math.max(...ws.map((w) => w.x1)), y1: Math.max(...ws.map((w) => w.y1)), base: first.y, turned: true });
  });
  return [...rest, ...joined];
}

// pdfWords with each word's baseline (`base`, points): the origin of its first glyph, the one
// that starts where the word starts (within 1.5 pt: LibreOffice's PDFs place glyphs up to
// 0.1 % apart from where poppler's text layer reads them) inside the word's box. Turned text
// (chart category labels) comes as one word per turned line, its letters without the spaces,
// placed by its first glyph (`turned`).
export function pdfWordsWithBaselines(pdf) {
  const pages = pdfWords(pdf);
  const origins = pdfGlyphOrigins(pdf);
  pages.forEach((page, p) => {
    page.words = joinTurnedWords(page.words, origins[p] ?? []);
    for (const w of page.words) {
      if (w.turned) continue;
      let best = null;
      for (const o of origins[p] ?? []) {
        if (Math.abs(o.x - w.x0) >= 1.5 || o.y < w.y0 - 0.5 || o.y > w.y1 + 0.5) continue;
        if (!best || Math.abs(o.x - w.x0) < Math.abs(best.x - w.x0)) best = o;
      }
      if (best) w.base = best.y;
    }
  });
  return pages;
}

// One page of a PDF as RGB pixels at `width` pixels across.
export function pdfPixels(pdf, page, width, dir) {
  const base = path.join(dir, `page${page}`);
  execFileSync('pdftoppm', ['-f', String(page), '-l', String(page), '-scale-to-x', String(width), '-scale-to-y', '-1', '-singlefile', pdf, base]);
  const buf = fs.readFileSync(`${base}.ppm`);
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(buf.toString('latin1', 0, 64));
  const w = +header[1];
  const h = +header[2];
  const data = buf.subarray(header[0].length);
  return { w, h, at: (x, y) => { const o = (Math.round(y) * w + Math.round(x)) * 3; return [data[o], data[o + 1], data[o + 2]]; } };
}

export const near = (rgb, hex, tol = 40) => {
  const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return rgb.every((c, i) => Math.abs(c - want[i]) <= tol);
};

// Converted elements with absolute boxes (children of groups added to their group's corner;
// a vector's box is the bounds of its points).
export function flattenConverted(elements, origin = { x: 0, y: 0 }, out = []) {
  for (const e of elements) {
    let box;
    if (e.type === 'vector') {
      const xs = e.points.map((p) => p.x + origin.x);
      const ys = e.points.map((p) => p.y + origin.y);
      box = { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
    } else box = { x: origin.x + (e.position?.x ?? 0), y: origin.y + (e.position?.y ?? 0), w: e.size?.width ?? 0, h: e.size?.height ?? 0 };
    out.push({ element: e, box });
    if (e.type === 'group') flattenConverted(e.children, { x: box.x, y: box.y }, out);
  }
  return out;
}

export const plainText = (runs) => (runs || []).map((r) => r.text ?? r.latex ?? '').join('');
