// A Smart slide (stored HTML) in the PPTX: the picture the renderer took of it with its
// editable texts left out, under one text box per text, placed where the browser laid the text
// out. A slide whose texts could not be measured is its picture alone, texts included.

import { fallbackFit } from './autofit.js';
import { mergeFont, runFontOptions } from './text.js';
import { inches, isNum, points } from './units.js';

// Families a page names by their CSS generic names; a PPTX needs a real one.
const GENERIC_FAMILIES = { 'sans-serif': 'Arial', serif: 'Times New Roman', monospace: 'Courier New', cursive: 'Comic Sans MS', fantasy: 'Impact' };

// PowerPoint and LibreOffice measure glyphs a little differently from the browser; a box as
// narrow as the browser's line would break a line that fitted there one word early.
const WIDTH_SLACK = (w) => Math.min(24, 2 + w * 0.03);

function runPieces(runs, paragraph) {
  const out = [];
  let font = null;
  for (const run of Array.isArray(runs) ? runs : []) {
    if (!run || typeof run.text !== 'string') continue;
    if (run.font) font = run.font;
    if (!font) continue;
    const f = mergeFont(font, { family: GENERIC_FAMILIES[font.family] ?? font.family });
    const options = { ...paragraph, ...runFontOptions(f) };
    if (f.strike) options.strike = 'sngStrike';
    if (run.script === 'super') options.superscript = true;
    if (run.script === 'sub') options.subscript = true;
    const parts = run.text.split(/\r\n|\r|\n/);
    parts.forEach((part, i) => {
      if (i > 0 && out.length) out[out.length - 1].options.breakLine = true;
      if (part || i === parts.length - 1) out.push({ text: part, options: { ...options } });
    });
  }
  return out.filter((p, i, all) => p.text || p.options.breakLine || i === all.length - 1);
}

// The text as the fallback estimate of autofit.js reads it: one paragraph (its line breaks are
// in the runs) at the largest size the runs use, at the page's line pitch when it set one.
function fallbackParagraphs(t) {
  let font = null;
  let size = 0;
  const runs = [];
  for (const run of Array.isArray(t.runs) ? t.runs : []) {
    if (!run || typeof run.text !== 'string') continue;
    if (run.font) font = run.font;
    if (!font) continue;
    if (isNum(font.size) && font.size > size) size = font.size;
    runs.push({ text: run.text, bold: font.bold === true });
  }
  if (!(size > 0) || !runs.length) return [];
  const pitch = isNum(t.line_height) && t.line_height > 0 ? t.line_height : null;
  return [{ runs, size, lineHeight: pitch ? pitch / size : 1.2, ...(pitch ? { pitchPx: pitch } : {}) }];
}

// How many lines the browser gave the text: its box holds whole line boxes.
function browserLines(t) {
  const size = Math.max(0, ...fallbackParagraphs(t).map((p) => p.size));
  const pitch = isNum(t.line_height) && t.line_height > 0 ? t.line_height : size * 1.2;
  return pitch > 0 ? Math.round(t.box.height / pitch) : 1;
}

// pptxgenjs options of one measured text: position, size, paragraph and wrap. A text of
// several lines (bullets, a paragraph) that
// would not fit its box in the widest fallback font (the deck's fonts missing where the file is
// opened) shrinks on overflow, as a template deck's boxes do, instead of running into the text
// below it; one that fits is left unmarked, where the page put its lines. A line of its own (a
// heading) is left unmarked too: readers lay a marked box out by their own fitting, which
// moves a single line off the place the page gave it, where it has room to spill sideways.
export function smartTextBox(t) {
  const b = t.box;
  const slack = t.wrap ? WIDTH_SLACK(b.width) : 0;
  let x = b.x;
  if (t.align === 'center') x -= slack / 2;
  else if (t.align === 'right') x -= slack;
  const paragraph = { align: t.align === 'justify' ? 'justify' : t.align || 'left' };
  if (typeof t.line_height === 'number' && t.line_height > 0) paragraph.lineSpacing = Math.round(points(t.line_height) * 100) / 100;
  const fit = t.wrap !== false && browserLines(t) > 1 ? fallbackFit(fallbackParagraphs(t), { w: b.width + slack, h: b.height }) : null;
  // Lines closed up under the scale need a proportional spacing: an exact one keeps the pitch.
  if (fit && !fit.keepsPitch && paragraph.lineSpacing) {
    delete paragraph.lineSpacing;
    paragraph.lineSpacingMultiple = Math.round((t.line_height / Math.max(...fallbackParagraphs(t).map((p) => p.size))) * 100) / 100;
  }
  return {
    pieces: runPieces(t.runs, paragraph),
    options: {
      x: inches(x),
      y: inches(b.y),
      w: inches(b.width + slack),
      h: inches(b.height),
      margin: 0,
      valign: 'top',
      wrap: t.wrap !== false,
      ...(fit ? { fit: 'shrink', fontScale: fit.scale } : { fit: 'none' }),
      ...paragraph,
    },
  };
}

export function addSmartSlide(slide, entry, image, stage) {
  slide.addImage({ x: 0, y: 0, w: inches(stage.width), h: inches(stage.height), data: image.data });
  for (const t of Array.isArray(entry.texts) ? entry.texts : []) {
    if (!t || !t.box) continue;
    const { pieces, options } = smartTextBox(t);
    if (pieces.some((p) => p.text.trim())) slide.addText(pieces, options);
  }
}
