// Image sources of a slide tree turned into data URIs before drawing, so the page itself never
// fetches anything. Sources a resolver cannot turn into bytes stay as they are, and the
// renderer then shows a placeholder in their place.

import { imageSize } from '../pptx_export/images.js';

const MIME_BY_EXT = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  svg: 'image/svg+xml', bmp: 'image/bmp', avif: 'image/avif', ico: 'image/x-icon',
};

export function mimeFromName(name, fallback = 'application/octet-stream') {
  const m = /\.([a-zA-Z0-9]+)$/.exec(String(name).split(/[?#]/)[0]);
  return (m && MIME_BY_EXT[m[1].toLowerCase()]) || fallback;
}

// Magic numbers first: a picture served with a wrong name or content type still draws.
export function sniffImageType(bytes, fallback) {
  const b = bytes;
  if (b.length >= 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'image/png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (b.length >= 6 && b.toString('ascii', 0, 3) === 'GIF') return 'image/gif';
  if (b.length >= 12 && b.toString('ascii', 0, 4) === 'RIFF' && b.toString('ascii', 8, 12) === 'WEBP') return 'image/webp';
  const head = b.toString('utf8', 0, Math.min(b.length, 512)).trimStart();
  if (head.startsWith('<svg') || (head.startsWith('<?xml') && head.includes('<svg'))) return 'image/svg+xml';
  return fallback;
}

export function dataUri(bytes, type) {
  return `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;
}

// Chromium decodes a picture whole to print it and compresses PNG pixels again: a small file
// that declares 20000x20000 pixels (1.6 GB decoded) held a print past its time limit. A raster
// picture larger than this (a 50-megapixel camera's photo still passes) draws as a placeholder.
// Together, the pictures of one task are held to a budget as well (picture_budget.js).
export const MAX_PICTURE_PIXELS = 60_000_000;
// The header of any of the raster types is almost always within this many bytes; a JPEG whose
// frame header follows more metadata is read further.
const HEADER_BYTES = 256 * 1024;
const RASTER_DATA_URI = /^data:(image\/(?:png|jpeg|gif|webp|bmp|avif|x-icon|vnd\.microsoft\.icon))(?:;[^;,]*)*;base64,/i;

// The pixels a raster picture's data URI declares (width x height), 0 for anything else: a
// vector picture is drawn at its box's size, and bytes no decoder can read draw nothing.
export function rasterPixels(uri) {
  const m = RASTER_DATA_URI.exec(uri);
  if (!m) return 0;
  const type = m[1].toLowerCase();
  const chars = Math.ceil(HEADER_BYTES / 3) * 4;
  let size = imageSize(type, Buffer.from(uri.slice(m[0].length, m[0].length + chars), 'base64'));
  if (!size && uri.length - m[0].length > chars) size = imageSize(type, Buffer.from(uri.slice(m[0].length), 'base64'));
  return size ? size.w * size.h : 0;
}

// Whether a data URI is a raster picture whose declared size passes MAX_PICTURE_PIXELS.
export function tooLargeToDraw(uri) {
  return rasterPixels(uri) > MAX_PICTURE_PIXELS;
}

// Walks every element of a tree (children, child, components' elements) and calls `visit`.
export function walkElements(node, visit) {
  if (Array.isArray(node)) {
    node.forEach((n) => walkElements(n, visit));
    return;
  }
  if (!node || typeof node !== 'object') return;
  if (typeof node.type === 'string') visit(node);
  for (const key of ['elements', 'components', 'children']) if (Array.isArray(node[key])) walkElements(node[key], visit);
  if (node.child && typeof node.child === 'object') walkElements(node.child, visit);
}

// A copy of `layout` whose image sources `resolve(src)` turned into data URIs; each distinct
// source is resolved once. A picture too large to draw, resolved or already inline, is left
// out and draws as a placeholder.
export async function resolveImageSources(layout, resolve) {
  const copy = structuredClone(layout);
  const pending = [];
  const cache = new Map();
  const resolved = (src) => {
    if (!cache.has(src)) cache.set(src, Promise.resolve(resolve(src)).then((uri) => (typeof uri === 'string' && tooLargeToDraw(uri) ? null : uri), () => null));
    return cache.get(src);
  };
  walkElements(copy, (el) => {
    if (el.type === 'image' && typeof el.data === 'string' && el.data.startsWith('data:') && tooLargeToDraw(el.data)) el.data = '';
    if (el.type === 'infographic' && typeof el.data?.center_image === 'string' && tooLargeToDraw(el.data.center_image)) el.data.center_image = '';
    if (el.type === 'image' && typeof el.data === 'string' && el.data && !el.data.startsWith('data:')) {
      pending.push(resolved(el.data).then((uri) => uri && (el.data = uri)));
    }
    if (el.type === 'infographic' && el.data && typeof el.data.center_image === 'string' && !el.data.center_image.startsWith('data:')) {
      pending.push(resolved(el.data.center_image).then((uri) => uri && (el.data.center_image = uri)));
    }
    // Item icons of infographics ({url, color}).
    if (el.type === 'infographic' && Array.isArray(el.data?.items)) {
      for (const item of el.data.items) {
        const icon = item && typeof item === 'object' ? item.icon : null;
        if (icon && typeof icon.url === 'string' && icon.url && !icon.url.startsWith('data:')) pending.push(resolved(icon.url).then((uri) => uri && (icon.url = uri)));
      }
    }
  });
  await Promise.all(pending);
  return copy;
}
