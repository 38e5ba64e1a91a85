// pptxgenjs writes a paragraph properties element (<a:pPr>) before every run of a paragraph,
// not only before its first; the file format allows one, at the head of the paragraph, and
// PowerPoint asks to repair a file with more. The first one is the paragraph's (pptxgenjs takes
// it from the paragraph's first piece); every later one is dropped.

import JSZip from 'jszip';

const LATER_PPR = /(<\/a:r>|<a:br\/>|<a:br>(?:(?!<\/a:br>).)*<\/a:br>)<a:pPr\b(?:[^>]*\/>|[^>]*>(?:(?!<\/a:pPr>).)*<\/a:pPr>)/gs;

export function dropLaterParagraphProperties(xml) {
  return xml.replace(LATER_PPR, '$1');
}

// The parts that hold text bodies: slides (text boxes, shapes and table cells).
const TEXT_PARTS = /^ppt\/slides\/slide\d+\.xml$/;

// `edit(zip)`: further changes to the opened package before it is compressed once.
export async function fixParagraphProperties(buffer, { edit = async () => {} } = {}) {
  const zip = await JSZip.loadAsync(buffer);
  await edit(zip);
  const names = Object.keys(zip.files).filter((n) => TEXT_PARTS.test(n));
  for (const name of names) {
    const xml = await zip.file(name).async('string');
    const fixed = dropLaterParagraphProperties(xml);
    if (fixed !== xml) zip.file(name, fixed);
  }
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE', compressionOptions: { level: 6 }, mimeType: 'application/vnd.openxmlformats-officedocument.presentationml.presentation' });
}
