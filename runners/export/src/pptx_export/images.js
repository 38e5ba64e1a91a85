// Image sources for the PPTX: data URIs, file: URLs and local paths only. Outside URLs are
// never fetched here (the export reads everything it needs before it writes); an image that
// cannot be read is drawn as a visible placeholder by the caller.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const MIME_BY_EXT = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', svg: 'image/svg+xml', webp: 'image/webp', bmp: 'image/bmp' };
const MAX_IMAGE_BYTES = 64 * 1024 * 1024;

function decodeDataUri(uri) {
  const m = /^data:([^;,]*)((?:;[^;,]*)*),(.*)$/s.exec(uri);
  if (!m) return null;
  const mime = (m[1] || 'application/octet-stream').toLowerCase();
  const bytes = /;base64/i.test(m[2]) ? Buffer.from(m[3], 'base64') : Buffer.from(decodeURIComponent(m[3]), 'utf8');
  return { mime, bytes };
}

// Slide trees are edited by users, so a path in one must not reach files the user may not
// read: local files are taken only below the folders the caller names (the server inlines
// the user's own files as data URIs before the export).
function localPath(src, roots) {
  let p;
  try {
    p = src.startsWith('file:') ? fileURLToPath(src) : path.isAbsolute(src) ? src : null;
  } catch {
    return null;
  }
  if (!p) return null;
  let real;
  try {
    real = fs.realpathSync(p);
  } catch {
    return null;
  }
  return roots.some((r) => real.startsWith(r + path.sep)) ? real : null;
}

function readSource(src, roots) {
  if (typeof src !== 'string' || !src) return null;
  if (src.startsWith('data:')) return decodeDataUri(src);
  const p = localPath(src, roots);
  if (!p) return null;
  try {
    const st = fs.statSync(p);
    if (!st.isFile() || st.size > MAX_IMAGE_BYTES) return null;
    const ext = path.extname(p).slice(1).toLowerCase();
    return { mime: MIME_BY_EXT[ext] || 'application/octet-stream', bytes: fs.readFileSync(p) };
  } catch {
    return null;
  }
}

// The largest of an AVIF's image spatial extents ('ispe' properties: the picture, its tiles,
// its alpha plane), which is what a decoder allocates for.
function avifSize(b) {
  let best = null;
  for (let i = b.indexOf('ispe'); i >= 4 && i + 16 <= b.length; i = b.indexOf('ispe', i + 4)) {
    const w = b.readUInt32BE(i + 8);
    const h = b.readUInt32BE(i + 12);
    if (!best || w * h > best.w * best.h) best = { w, h };
  }
  return best;
}

// Pixel size of PNG, JPEG, GIF, WebP, BMP, AVIF and SVG data (SVG from width/height or its viewBox).
export function imageSize(mime, b) {
  try {
    if (b.length > 24 && b.readUInt32BE(0) === 0x89504e47) return { w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
    if (b.length > 10 && b.toString('ascii', 0, 3) === 'GIF') return { w: b.readUInt16LE(6), h: b.readUInt16LE(8) };
    if (b.length > 4 && b[0] === 0xff && b[1] === 0xd8) {
      let i = 2;
      while (i + 9 < b.length) {
        if (b[i] !== 0xff) return null;
        const marker = b[i + 1];
        const len = b.readUInt16BE(i + 2);
        if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) return { w: b.readUInt16BE(i + 7), h: b.readUInt16BE(i + 5) };
        i += 2 + len;
      }
      return null;
    }
    if (b.length > 30 && b.toString('ascii', 0, 4) === 'RIFF' && b.toString('ascii', 8, 12) === 'WEBP') {
      const kind = b.toString('ascii', 12, 16);
      if (kind === 'VP8X') return { w: 1 + b.readUIntLE(24, 3), h: 1 + b.readUIntLE(27, 3) };
      if (kind === 'VP8L') {
        const bits = b.readUInt32LE(21);
        return { w: (bits & 0x3fff) + 1, h: ((bits >> 14) & 0x3fff) + 1 };
      }
      if (kind === 'VP8 ') return { w: b.readUInt16LE(26) & 0x3fff, h: b.readUInt16LE(28) & 0x3fff };
    }
    if (b.length > 26 && b.toString('ascii', 0, 2) === 'BM') return { w: Math.abs(b.readInt32LE(18)), h: Math.abs(b.readInt32LE(22)) };
    if (b.length > 12 && b.toString('ascii', 4, 8) === 'ftyp' && /^avi[fs]$/.test(b.toString('ascii', 8, 12))) return avifSize(b);
    if (mime === 'image/svg+xml') {
      const head = b.toString('utf8', 0, Math.min(b.length, 4096));
      const tag = /<svg\b[^>]*>/i.exec(head)?.[0] || '';
      const w = parseFloat(/\bwidth\s*=\s*["']([\d.]+)/i.exec(tag)?.[1]);
      const h = parseFloat(/\bheight\s*=\s*["']([\d.]+)/i.exec(tag)?.[1]);
      if (w > 0 && h > 0) return { w, h };
      const vb = /\bviewBox\s*=\s*["']\s*[-\d.]+[\s,]+[-\d.]+[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(tag);
      if (vb) return { w: parseFloat(vb[1]), h: parseFloat(vb[2]) };
    }
  } catch {
    return null;
  }
  return null;
}

// { data: "image/png;base64,...", mime, size } or null when the source is not readable.
// `roots`: real paths of folders whose files may be read (none by default).
export function loadImage(src, roots = []) {
  const got = readSource(src, roots);
  if (!got || !got.bytes.length) return null;
  let mime = got.mime;
  if (mime === 'application/octet-stream' || mime === 'image/jpg') {
    const s = imageSize('', got.bytes);
    mime = got.bytes[0] === 0xff ? 'image/jpeg' : s ? 'image/png' : mime;
  }
  if (!mime.startsWith('image/')) return null;
  return { data: `${mime};base64,${got.bytes.toString('base64')}`, mime, size: imageSize(mime, got.bytes) };
}

export const isSvgSource = (src) =>
  typeof src === 'string' && (/^data:image\/svg\+xml/i.test(src) || /\.svg([?#].*)?$/i.test(src));

// Focus values may be fractions (0..1) or percentages (above 1); absent means the centre.
const focus = (v) => (typeof v === 'number' && Number.isFinite(v) ? (v > 1 ? v / 100 : v) : 0.5);

// The crop that draws `size` into a box of w x h the way `fit` asks: "cover" (the default,
// zoomed by crop_scale around the focus point) cuts the overflow, "contain" pads with
// transparent margins (negative crop), "fill" stretches. Result: pptxgenjs sizing of type
// "crop", in the units the box is given in.
export function fitCrop(fit, size, box, el = {}) {
  if (!size || !(size.w > 0) || !(size.h > 0) || fit === 'fill') return null;
  const ir = size.h / size.w;
  const br = box.h / box.w;
  if (fit === 'contain') {
    const scale = Math.min(box.w / size.w, box.h / size.h);
    const sw = size.w * scale;
    const sh = size.h * scale;
    if (Math.abs(ir - br) < 1e-6) return null;
    return { imgW: sw, imgH: sh, x: -(box.w - sw) / 2, y: -(box.h - sh) / 2, w: box.w, h: box.h };
  }
  const zoom = typeof el.crop_scale === 'number' && el.crop_scale > 1 ? el.crop_scale : 1;
  const scale = Math.max(box.w / size.w, box.h / size.h) * zoom;
  const sw = size.w * scale;
  const sh = size.h * scale;
  if (zoom === 1 && Math.abs(ir - br) < 1e-6) return null;
  return { imgW: sw, imgH: sh, x: (sw - box.w) * focus(el.focus_x), y: (sh - box.h) * focus(el.focus_y), w: box.w, h: box.h };
}
