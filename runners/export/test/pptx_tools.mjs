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

// soffice with a profile of its own, so parallel tests never share one.
export function soffice(args, cwd) {
  const profile = tmpDir('qv-lo-profile-');
  try {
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
