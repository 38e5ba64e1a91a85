// The task's fonts as @font-face rules the page can load. Fonts arrive as data URIs, paths, URLs
// or ready-made rules with file: URLs; every file a rule names is copied into the page's own
// folder first, since the page may read nothing outside it.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fontFamily } from './markup.js';
import { fontData, sfntTables } from '../pptx_export/embedded_fonts.js';
import { withFamilyName } from '../pptx_export/font_names.js';

const FONT_TYPES = { '.ttf': 'truetype', '.otf': 'opentype', '.woff': 'woff', '.woff2': 'woff2', '.ttc': 'truetype' };

function copyIntoPage(file, workDir, counter) {
  const ext = path.extname(file).toLowerCase();
  if (!FONT_TYPES[ext] || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) return null;
  const dir = path.join(workDir, 'fonts');
  fs.mkdirSync(dir, { recursive: true });
  const target = path.join(dir, `font-${counter.n++}${ext}`);
  fs.copyFileSync(file, target);
  return target;
}

const cssString = (s) => `"${String(s).replace(/["\\\n\r]/g, '')}"`;

// A font of the packaged catalogue is named by its regular file, "<family>-<subset>-400-normal"
// with the other faces beside it under the same scheme. The bold and italic faces are loaded
// too, so that bold text is the family's own bold and not a regular face thickened by the
// browser. A family that lacks a face (many have no italic) simply gets none for it.
const REGULAR_FACE = /-400-normal(\.woff2?|\.ttf|\.otf)$/i;
const STYLED_FACES = [
  { weight: 700, style: 'normal' },
  { weight: 400, style: 'italic' },
  { weight: 700, style: 'italic' },
];
export function catalogueFaces(source) {
  const [base, query = ''] = source.split(/(?=[?#])/);
  if (!REGULAR_FACE.test(base)) return [{ source, weight: null, style: null }];
  return [{ source, weight: 400, style: 'normal' }, ...STYLED_FACES.map((f) => ({ source: base.replace(REGULAR_FACE, `-${f.weight}-${f.style}$1`) + query, ...f, optional: true }))];
}

// A packaged face whose file names another family (static faces cut from a variable font keep
// the name of its first master: every Source Sans 3 file calls itself "Source Sans 3
// ExtraLight") would make the PDF list a face the text is not drawn in. The page's copy of such
// a face, whose weight and style the catalogue gives, is written as TrueType named after the
// family and the face it fills (SourceSans3-Regular, SourceSans3-Bold); the drawing is the same.
const SLOT = { '400normal': 'regular', '700normal': 'bold', '400italic': 'italic', '700italic': 'boldItalic' };
async function namedAsDrawn(url, family, face) {
  const slot = SLOT[`${face.weight}${face.style}`];
  if (!slot || !url || !url.startsWith('file://')) return url;
  try {
    const file = fileURLToPath(url);
    const ttf = await fontData(fs.readFileSync(file));
    if (!sfntTables(ttf)) return url;
    const target = file.replace(/\.[^./]+$/, '') + '-named.ttf';
    fs.writeFileSync(target, withFamilyName(ttf, family, slot));
    return `file://${target}`;
  } catch {
    return url;
  }
}

// The page's URL for one font source: a data URI as it is, a fetched or local file copied into
// the page's folder; null when it cannot be read (a read error is noted in `warnings`).
async function faceUrl(src, workDir, counter, { fetchAsset, localFiles, warnings, name }) {
  try {
    if (/^data:(font|application)\/[a-zA-Z0-9.+-]+;base64,[A-Za-z0-9+/=\s]+$/.test(src)) return src.replace(/\s/g, '');
    if (/^https?:\/\//i.test(src) || src.startsWith('/app_data/') || src.startsWith('/static/') || src.startsWith('/vendor/fonts/')) {
      const bytes = await fetchAsset(src);
      if (!bytes) return null;
      const own = path.extname(new URL(src, 'http://x').pathname).toLowerCase();
      const target = path.join(workDir, 'fonts', `font-${counter.n++}${FONT_TYPES[own] ? own : '.ttf'}`);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, bytes);
      return `file://${target}`;
    }
    if (!localFiles) return null;
    const file = src.startsWith('file:') ? fileURLToPath(src) : path.resolve(src);
    const copied = copyIntoPage(file, workDir, counter);
    return copied ? `file://${copied}` : null;
  } catch (err) {
    warnings.push(`font ${name}: ${err.message}`);
    return null;
  }
}

// `fetchAsset(url)` may return the bytes of an http(s) font (the deck's own API), else null.
// `localFiles`: whether paths and file: URLs may name fonts on this machine; only for fonts
// the server itself chose (a deck read from the API is the user's, and names none).
export async function fontFaceCss(fonts, workDir, { fetchAsset = async () => null, warnings = [], localFiles = true } = {}) {
  if (!fonts || typeof fonts !== 'object') return { css: '', families: [] };
  const rules = [];
  const families = [];
  const counter = { n: 0 };
  // Every face of every family is read at once (each may be a request to the deck's API); the
  // rules keep the order of the families and faces.
  const loaded = await Promise.all(
    Object.entries(fonts).map(async ([name, source]) => {
      if (name === 'css') return null;
      const family = fontFamily(name);
      if (!family || typeof source !== 'string' || !source.trim()) return null;
      const faces = catalogueFaces(source.trim());
      const urls = await Promise.all(
        faces.map(async (face) => namedAsDrawn(await faceUrl(face.source, workDir, counter, { fetchAsset, localFiles, warnings: face.optional ? [] : warnings, name }), name, face)),
      );
      // The regular face is the family: without it the styled faces are not used either.
      if (!urls[0]) {
        warnings.push(`font ${name}: source could not be read`);
        return null;
      }
      const own = faces.flatMap((face, i) => {
        if (!urls[i]) return [];
        const descriptors = face.weight ? `;font-weight:${face.weight};font-style:${face.style}` : '';
        return [`@font-face{font-family:${family};src:url(${cssString(urls[i])})${descriptors};font-display:block}`];
      });
      return { name, rules: own };
    }),
  );
  for (const entry of loaded) {
    if (!entry) continue;
    rules.push(...entry.rules);
    families.push(entry.name);
  }
  if (typeof fonts.css === 'string' && fonts.css.trim()) {
    // file: URLs in the given rules are copied in; any other URL is left for the browser to refuse.
    const css = fonts.css.replace(/<\/?style[^>]*>/gi, '').replace(/url\(\s*(['"]?)(file:[^'")]+)\1\s*\)/g, (whole, _q, url) => {
      if (!localFiles) {
        warnings.push(`font rule: ${url} is not allowed here`);
        return 'url("about:invalid")';
      }
      try {
        const copied = copyIntoPage(fileURLToPath(url), workDir, counter);
        return copied ? `url(${cssString(`file://${copied}`)})` : 'url("about:invalid")';
      } catch {
        warnings.push(`font rule: ${url} could not be read`);
        return 'url("about:invalid")';
      }
    });
    rules.push(css);
    for (const m of css.matchAll(/font-family\s*:\s*['"]?([^;'"}]+)/g)) families.push(m[1].trim());
  }
  return { css: rules.join('\n'), families };
}
