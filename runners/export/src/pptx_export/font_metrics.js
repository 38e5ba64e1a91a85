// What the writer needs to know of the deck's faces to place text where the browser put it:
// the vertical metrics the browser sizes a line's content by, and the advances of the few
// characters it sets as list markers. Read from the TrueType data the PPTX embeds (see
// embedded_fonts.js); a family without data is taken to be the renderer's fallback face.

import { sfntTables } from './embedded_fonts.js';

// DejaVu Sans, the face the renderer falls back to: ascent and descent in em.
export const FALLBACK_METRICS = Object.freeze({ ascent: 0.928, descent: 0.236, advance: () => null });

const u16 = (b, at) => b.readUInt16BE(at);
const i16 = (b, at) => b.readInt16BE(at);

// Glyph of a BMP character from a format 4 cmap subtable, 0 when it has none.
function format4Lookup(b, sub) {
  const segX2 = u16(b, sub + 6);
  const ends = sub + 14;
  const starts = ends + segX2 + 2;
  const deltas = starts + segX2;
  const ranges = deltas + segX2;
  return (code) => {
    for (let i = 0; i < segX2 / 2; i++) {
      if (code > u16(b, ends + 2 * i)) continue;
      const start = u16(b, starts + 2 * i);
      if (code < start) return 0;
      const delta = i16(b, deltas + 2 * i);
      const rangeOffset = u16(b, ranges + 2 * i);
      if (!rangeOffset) return (code + delta) & 0xffff;
      const at = ranges + 2 * i + rangeOffset + 2 * (code - start);
      if (at + 2 > b.length) return 0;
      const g = u16(b, at);
      return g ? (g + delta) & 0xffff : 0;
    }
    return 0;
  };
}

function cmapLookup(b, cmap) {
  if (!cmap) return null;
  const n = u16(b, cmap.offset + 2);
  for (let i = 0; i < n; i++) {
    const rec = cmap.offset + 4 + 8 * i;
    const platform = u16(b, rec);
    const encoding = u16(b, rec + 2);
    const sub = cmap.offset + b.readUInt32BE(rec + 4);
    if (sub + 16 > b.length) continue;
    const unicode = platform === 0 || (platform === 3 && encoding === 1);
    if (unicode && u16(b, sub) === 4) return format4Lookup(b, sub);
  }
  return null;
}

// { ascent, descent (both positive, in em), advance(text) (in em, null when a character is
// missing) } of one face, or null when the data is no readable font. The ascent and descent
// are the ones a browser uses: the OS/2 typographic ones when the face asks for them
// (USE_TYPO_METRICS), else the horizontal header's.
export function faceMetrics(ttf) {
  if (!Buffer.isBuffer(ttf)) return null;
  let t;
  try {
    t = sfntTables(ttf);
  } catch {
    return null;
  }
  if (!t || !t.head || !t.hhea || t.head.length < 54 || t.hhea.length < 36) return null;
  const b = ttf;
  const upm = u16(b, t.head.offset + 18);
  if (!upm) return null;
  let ascent = i16(b, t.hhea.offset + 4);
  let descent = -i16(b, t.hhea.offset + 6);
  const os2 = t['OS/2'];
  if (os2 && os2.length >= 78 && u16(b, os2.offset + 62) & 0x80) {
    ascent = i16(b, os2.offset + 68);
    descent = -i16(b, os2.offset + 70);
  }
  const longMetrics = u16(b, t.hhea.offset + 34);
  // The data comes with the deck: a table that points outside the file reads as no table.
  let glyphOf = null;
  try {
    glyphOf = cmapLookup(b, t.cmap);
  } catch {
    glyphOf = null;
  }
  const hmtx = t.hmtx;
  const advanceOf = (g) => {
    if (!hmtx || !longMetrics) return null;
    const at = hmtx.offset + 4 * Math.min(g, longMetrics - 1);
    return at + 2 <= hmtx.offset + hmtx.length ? u16(b, at) / upm : null;
  };
  const advance = (text) => {
    if (!glyphOf) return null;
    let sum = 0;
    try {
      for (const ch of String(text)) {
        const g = glyphOf(ch.codePointAt(0));
        const a = g ? advanceOf(g) : null;
        if (a === null) return null;
        sum += a;
      }
    } catch {
      return null;
    }
    return sum;
  };
  return { ascent: ascent / upm, descent: descent / upm, advance };
}

// The metrics of the deck's embedded families: lookup(font) for an element or run font,
// matched by family name (the first of a list) and weight, falling back to the regular face.
export function deckFontMetrics(embeddedFonts) {
  const byFamily = new Map();
  for (const f of Array.isArray(embeddedFonts) ? embeddedFonts : []) {
    if (!f?.family || !f.faces) continue;
    const faces = {};
    for (const [slot, data] of Object.entries(f.faces)) {
      const m = faceMetrics(data);
      if (m) faces[slot] = m;
    }
    if (faces.regular) byFamily.set(String(f.family).toLowerCase(), faces);
  }
  return (font) => {
    const family = typeof font?.family === 'string' ? font.family.split(',')[0].trim().replace(/^['"]|['"]$/g, '').toLowerCase() : '';
    const faces = byFamily.get(family);
    if (!faces) return FALLBACK_METRICS;
    const slot = font.bold === true ? (font.italic === true ? 'boldItalic' : 'bold') : font.italic === true ? 'italic' : 'regular';
    return faces[slot] ?? faces.regular;
  };
}
