// Fonts carried inside the PPTX, so that the deck reads in its own typefaces on a machine that
// lacks them. PowerPoint reads TrueType data from font parts (ppt/fonts/fontN.fntdata) that
// presentation.xml lists under <p:embeddedFontLst>, one entry per typeface with its regular,
// bold, italic and bold-italic faces. A font is embedded only where its licence allows it
// (the OS/2 table's embedding bits) and its data is a readable TrueType or OpenType file; the
// packaged catalogue ships WOFF2, which is unpacked here.

import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export const FACE_SLOTS = ['regular', 'bold', 'italic', 'boldItalic'];
const FONT_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/font';
const FONT_CONTENT_TYPE = 'application/x-fontdata';

const tag = (b, at) => b.toString('latin1', at, at + 4);

// The font's sfnt tables: { tag: { offset, length } }, or null when it is no sfnt font.
export function sfntTables(b) {
  if (b.length < 12) return null;
  const version = b.readUInt32BE(0);
  if (version !== 0x00010000 && tag(b, 0) !== 'OTTO' && tag(b, 0) !== 'true') return null;
  const n = b.readUInt16BE(4);
  if (b.length < 12 + n * 16) return null;
  const out = {};
  for (let i = 0; i < n; i++) {
    const at = 12 + i * 16;
    const offset = b.readUInt32BE(at + 8);
    const length = b.readUInt32BE(at + 12);
    if (offset + length > b.length) return null;
    out[tag(b, at)] = { offset, length };
  }
  return out;
}

// Whether the font's licence lets a document carry it: OS/2 fsType without the "restricted
// licence" bit (0x0002) and without "bitmap embedding only" (0x0200). A font without an OS/2
// table says nothing and is taken as installable.
export function embeddingAllowed(ttf) {
  const tables = sfntTables(ttf);
  if (!tables) return { ok: false, reason: 'not a TrueType or OpenType font' };
  const os2 = tables['OS/2'];
  if (!os2 || os2.length < 10) return { ok: true };
  const fsType = ttf.readUInt16BE(os2.offset + 8);
  if (fsType & 0x0002) return { ok: false, reason: 'its licence does not allow embedding' };
  if (fsType & 0x0200) return { ok: false, reason: 'its licence allows bitmap embedding only' };
  return { ok: true };
}

// WOFF2 files are unpacked one at a time: the unpacker answers with a view of its own memory,
// which an unpacking started meanwhile overwrites, so two at once gave one of them the other's
// bytes, cut to its own length (a broken font).
let unpacking = Promise.resolve();
function unpackWoff2(b) {
  const wawoff2 = require('wawoff2');
  const result = unpacking.then(async () => Buffer.from(await wawoff2.decompress(b)));
  unpacking = result.catch(() => {});
  return result;
}

// The TrueType/OpenType data of a font file (WOFF2 unpacked), or an error.
export async function fontData(bytes) {
  const b = Buffer.from(bytes);
  if (tag(b, 0) === 'wOF2') return unpackWoff2(b);
  if (tag(b, 0) === 'wOFF') throw new Error('WOFF 1 fonts are not unpacked');
  return b;
}

// One face ready to embed, or { refused } with the reason.
export async function embeddableFace(bytes) {
  let ttf;
  try {
    ttf = await fontData(bytes);
  } catch (err) {
    return { refused: `its file could not be read (${err.message})` };
  }
  const allowed = embeddingAllowed(ttf);
  return allowed.ok ? { data: ttf } : { refused: allowed.reason };
}

const escAttr = (s) => String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// Adds the fonts to an opened package (a JSZip). `fonts`: [{ family, faces: { regular, bold,
// italic, boldItalic } }] with TrueType data per face; a family without a regular face is
// left out (PowerPoint needs it to name the typeface).
export async function addEmbeddedFonts(zip, fonts) {
  const usable = (fonts || []).filter((f) => f?.family && f.faces?.regular);
  if (!usable.length) return 0;
  const presPath = 'ppt/presentation.xml';
  const relsPath = 'ppt/_rels/presentation.xml.rels';
  let pres = await zip.file(presPath).async('string');
  let rels = await zip.file(relsPath).async('string');
  let types = await zip.file('[Content_Types].xml').async('string');
  const used = new Set([...rels.matchAll(/Id="(rId\d+)"/g)].map((m) => m[1]));
  let nextId = 1;
  const newId = () => {
    while (used.has(`rId${nextId}`)) nextId++;
    used.add(`rId${nextId}`);
    return `rId${nextId}`;
  };
  let part = 1;
  const entries = [];
  const relEntries = [];
  for (const f of usable) {
    let entry = `<p:embeddedFont><p:font typeface="${escAttr(f.family)}"/>`;
    for (const slot of FACE_SLOTS) {
      const data = f.faces[slot];
      if (!data) continue;
      while (zip.file(`ppt/fonts/font${part}.fntdata`)) part++;
      const name = `font${part++}.fntdata`;
      zip.file(`ppt/fonts/${name}`, data);
      const id = newId();
      relEntries.push(`<Relationship Id="${id}" Type="${FONT_REL}" Target="fonts/${name}"/>`);
      entry += `<p:${slot} r:id="${id}"/>`;
    }
    entries.push(`${entry}</p:embeddedFont>`);
  }
  rels = rels.replace('</Relationships>', `${relEntries.join('')}</Relationships>`);
  if (!/Extension="fntdata"/i.test(types)) types = types.replace(/<Types([^>]*)>/, `<Types$1><Default Extension="fntdata" ContentType="${FONT_CONTENT_TYPE}"/>`);
  // The list's place in <p:presentation>: after the slide and notes sizes (and smart tags),
  // before custom shows, the default text style and extensions.
  const list = `<p:embeddedFontLst>${entries.join('')}</p:embeddedFontLst>`;
  pres = pres.replace(/<p:embeddedFontLst>.*?<\/p:embeddedFontLst>/s, '');
  const anchor = /<p:notesSz\b[^>]*\/>(\s*<p:smartTags\b[^>]*\/>)?/.exec(pres);
  if (!anchor) throw new Error('presentation.xml has no notes size to place the embedded fonts after');
  pres = pres.slice(0, anchor.index + anchor[0].length) + list + pres.slice(anchor.index + anchor[0].length);
  zip.file(presPath, pres);
  zip.file(relsPath, rels);
  zip.file('[Content_Types].xml', types);
  return usable.length;
}
