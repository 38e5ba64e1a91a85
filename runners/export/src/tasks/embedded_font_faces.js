// The faces of the deck's fonts that its PPTX carries: for every family the slides use and the
// deck names a file for, the regular face and, for a packaged family, its bold, italic and
// bold-italic faces. Nothing here fails the export: a font that cannot be fetched, read or
// embedded is left out with a warning, and the PPTX names it as before.

import { catalogueFaces } from '../render/fonts.js';
import { embeddableFace } from '../pptx_export/embedded_fonts.js';
import { withFamilyName } from '../pptx_export/font_names.js';

const SLOT = { '400 normal': 'regular', '700 normal': 'bold', '400 italic': 'italic', '700 italic': 'boldItalic' };
const DATA_URI = /^data:(?:font|application)\/[a-zA-Z0-9.+-]+;base64,([A-Za-z0-9+/=\s]+)$/;

// `fetchBytes(url)`: the bytes of a font URL the deck names, or null.
export async function embeddedFontFaces(deckFonts, families, fetchBytes, warnings = []) {
  const named = new Map(Object.entries(deckFonts && typeof deckFonts === 'object' ? deckFonts : {})
    .filter(([k, v]) => k !== 'css' && typeof v === 'string' && v.trim())
    .map(([k, v]) => [k.toLowerCase(), { family: k, source: v.trim() }]));
  const out = [];
  for (const family of families) {
    const entry = named.get(String(family).toLowerCase());
    if (!entry) continue;
    const faces = {};
    for (const face of catalogueFaces(entry.source)) {
      const slot = face.weight ? SLOT[`${face.weight} ${face.style}`] : 'regular';
      let bytes = null;
      try {
        const inline = DATA_URI.exec(face.source);
        bytes = inline ? Buffer.from(inline[1].replace(/\s/g, ''), 'base64') : await fetchBytes(face.source);
      } catch {
        bytes = null;
      }
      if (!bytes) {
        if (!face.optional) warnings.push(`font ${entry.family} is not embedded in the PPTX: its file could not be fetched`);
        if (!face.optional) break;
        continue;
      }
      const ready = await embeddableFace(bytes);
      if (ready.refused) {
        warnings.push(`font ${entry.family}${slot === 'regular' ? '' : ` (${slot})`} is not embedded in the PPTX: ${ready.refused}`);
        if (slot === 'regular') break;
        continue;
      }
      // Named as the runs name the family, or a reader passes the face by.
      try {
        faces[slot] = withFamilyName(ready.data, entry.family, slot);
      } catch (err) {
        warnings.push(`font ${entry.family}${slot === 'regular' ? '' : ` (${slot})`} is not embedded in the PPTX: its file could not be renamed (${err.message})`);
        if (slot === 'regular') break;
      }
    }
    if (faces.regular) out.push({ family: entry.family, faces });
  }
  return out;
}
