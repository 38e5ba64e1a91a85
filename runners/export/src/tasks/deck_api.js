// Reads the deck to export through the server's API, as the user who asked for the export:
// the presentation id comes from the export page URL, the cookie header from the task (or the
// URL's fragment). Assets the deck names on the same origin are fetched the same way, so the
// server's access rules decide what may be drawn; nothing is fetched from any other origin.

import { dataUri, mimeFromName, sniffImageType } from '../render/image_sources.js';
import { httpGet } from './http_get.js';

const REQUEST_TIMEOUT_MS = 30000;
const MAX_ASSET_BYTES = 50 * 1024 * 1024;
// A deck is JSON text: far below this even with every picture inlined.
const MAX_DECK_BYTES = 256 * 1024 * 1024;

export function exportTarget(task, env = process.env) {
  let page;
  try {
    page = new URL(String(task.url ?? ''));
  } catch {
    throw new Error('export task needs a valid "url"');
  }
  const id = page.searchParams.get('id');
  if (!id) throw new Error('the export page URL names no presentation id');
  const fragment = new URLSearchParams(page.hash.replace(/^#/, ''));
  const origin = [task.fastapiUrl, page.searchParams.get('fastapiUrl'), env.NEXT_PUBLIC_FAST_API, env.QUORVALEN_API_ORIGIN]
    .map((v) => (typeof v === 'string' ? v.trim() : ''))
    .find((v) => v);
  if (!origin) throw new Error('no API origin to read the deck from (fastapiUrl)');
  let api;
  try {
    api = new URL(origin);
  } catch {
    throw new Error(`the API origin is not a URL: ${origin}`);
  }
  if (api.protocol !== 'http:' && api.protocol !== 'https:') throw new Error('the API origin must be http or https');
  const cookie = typeof task.cookieHeader === 'string' && task.cookieHeader ? task.cookieHeader : fragment.get('exportCookie') || null;
  return { id, api: api.origin, cookie, pictures: pictureSources(task.pictureSources) };
}

// The server's table of picture URL -> the path on the API that stands for it: outside
// pictures it fetched and kept for this export, and URLs that name its own served files under
// another origin. Only paths are taken, so the table can point nowhere but the API.
function pictureSources(table) {
  const out = new Map();
  if (!table || typeof table !== 'object' || Array.isArray(table)) return out;
  for (const [url, path] of Object.entries(table)) {
    if (typeof path === 'string' && path.startsWith('/') && !path.startsWith('//')) out.set(url, path);
  }
  return out;
}

function get(url, cookie, maxBytes) {
  const headers = { accept: '*/*' };
  if (cookie) headers.cookie = cookie;
  return httpGet(url, { headers, maxBytes, timeoutMs: REQUEST_TIMEOUT_MS });
}

export async function fetchDeck(target) {
  const url = `${target.api}/api/v1/ppt/presentation/${encodeURIComponent(target.id)}`;
  const res = await get(url, target.cookie, MAX_DECK_BYTES);
  if (!res.ok) {
    const body = res.bytes.toString('utf8').slice(0, 300);
    throw new Error(`reading presentation ${target.id} failed: HTTP ${res.status} ${body}`);
  }
  let deck;
  try {
    deck = JSON.parse(res.bytes.toString('utf8'));
  } catch {
    throw new Error(`reading presentation ${target.id} failed: the answer is not JSON`);
  }
  if (!deck || typeof deck !== 'object' || !Array.isArray(deck.slides)) throw new Error('the API answered no deck with slides');
  return deck;
}

// The bytes of an asset the deck names: a path on the API (/app_data/..., /static/...) or a URL on
// the API's own origin. Anything else gives null.
export function assetFetcher(target) {
  return async (src) => {
    let url;
    try {
      url = src.startsWith('/') && !src.startsWith('//') ? new URL(src, target.api) : new URL(src);
    } catch {
      return null;
    }
    if (url.origin !== target.api) return null;
    // An asset larger than the limit is refused while it arrives, not after.
    const res = await get(url.href, target.cookie, MAX_ASSET_BYTES).catch(() => null);
    if (!res || !res.ok) return null;
    return { bytes: res.bytes, type: String(res.headers['content-type'] || '').split(';')[0].trim() };
  };
}

// `fetch` with each source's answer kept for the rest of the task: one request per source
// however many readers ask for it (a failed one is not asked again: every reader sees its error).
export function fetchedOnce(fetch) {
  const answers = new Map();
  return (src) => {
    if (!answers.has(src)) answers.set(src, Promise.resolve().then(() => fetch(src)));
    return answers.get(src);
  };
}

// `pictures`: the task's picture sources (exportTarget); a URL listed there is read from its path.
export function imageResolver(fetchAsset, pictures = new Map()) {
  return async (src) => {
    const got = await fetchAsset(pictures.get(src) ?? src);
    if (!got) return null;
    const declared = got.type.startsWith('image/') ? got.type : mimeFromName(src, 'image/png');
    return dataUri(got.bytes, sniffImageType(got.bytes, declared));
  };
}

// Any asset of a Smart slide (pictures, backgrounds, fonts in its styles) as a data URI.
export function assetResolver(fetchAsset, pictures = new Map()) {
  return async (src) => {
    const got = await fetchAsset(pictures.get(src) ?? src);
    if (!got) return null;
    const declared = got.type && got.type !== 'application/octet-stream' ? got.type : mimeFromName(src);
    return dataUri(got.bytes, sniffImageType(got.bytes, declared));
  };
}

// The theme a template was drawn in, from the API's template theme route; null when the
// template is unknown, not visible to the user, or has no theme.
export async function fetchTemplateTheme(target, templateId) {
  const url = `${target.api}/api/v1/ppt/template/${encodeURIComponent(templateId)}/theme`;
  const res = await get(url, target.cookie, MAX_ASSET_BYTES).catch(() => null);
  if (!res || !res.ok) return null;
  try {
    const body = JSON.parse(res.bytes.toString('utf8'));
    return body && typeof body.theme === 'object' && body.theme ? body.theme : null;
  } catch {
    return null;
  }
}
