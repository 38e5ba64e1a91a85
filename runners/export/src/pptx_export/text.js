// Text runs of the slide tree -> pptxgenjs text objects. A run's font overlays the element's
// font key by key; sizes are stage pixels (0.75 pt each). LaTeX runs are written as their
// source so the words stay editable and searchable, an environment's rows on lines of their own
// (latex_source.js).

import { latexSourceLines } from './latex_source.js';
import { hexColor, isNum, points, transparency } from './units.js';

const DEFAULT_SIZE_PX = 16;

export function mergeFont(base, over) {
  const out = { ...(base && typeof base === 'object' ? base : {}) };
  if (over && typeof over === 'object') for (const [k, v] of Object.entries(over)) if (v !== null && v !== undefined) out[k] = v;
  return out;
}

export function runText(run) {
  if (!run || typeof run !== 'object') return '';
  if (run.type === 'latex') return typeof run.latex === 'string' ? latexSourceLines(run.latex) : '';
  return typeof run.text === 'string' ? run.text : '';
}

export function runFontOptions(font) {
  const o = {};
  const size = isNum(font.size) ? font.size : DEFAULT_SIZE_PX;
  o.fontSize = Math.round(points(size) * 100) / 100;
  if (typeof font.family === 'string' && font.family.trim()) o.fontFace = font.family.split(',')[0].trim().replace(/^['"]|['"]$/g, '');
  const color = hexColor(font.color);
  if (color) o.color = color;
  if (font.bold === true) o.bold = true;
  if (font.italic === true) o.italic = true;
  if (font.underline === true) o.underline = { style: 'sng' };
  if (isNum(font.letter_spacing) && font.letter_spacing !== 0) o.charSpacing = points(font.letter_spacing);
  if (isNum(font.opacity) && font.opacity < 1) o.transparency = transparency(font.opacity);
  return o;
}

// Paragraph spacing from the element font's line_height: above 2 it is pixels, up to 2 a
// multiple of the font size (the same reading the server's text-capacity estimates use).
// A line height as a multiple of the font size (the renderer's CSS) is written as an exact
// spacing in points: a proportional spacing in PowerPoint and LibreOffice multiplies the
// font's own line height (ascent plus descent, often 1.2 em or more), which put every line
// after the first lower than in the PDF.
export function lineSpacingOptions(font) {
  const lh = font?.line_height;
  if (!isNum(lh) || lh <= 0) return {};
  if (lh > 2) return { lineSpacing: Math.round(points(lh) * 100) / 100 };
  if (isNum(font?.size) && font.size > 0) return { lineSpacing: Math.round(points(lh * font.size) * 100) / 100 };
  return { lineSpacingMultiple: lh };
}

// The text of a run list as runsToTextObjects writes it, line breaks as newlines: what the
// shrink-on-overflow estimate measures (a formula's source is laid out over several lines).
export function writtenText(runs) {
  return runsToTextObjects(runs, {})
    .map((o) => (o.options.softBreakBefore ? `\n${o.text}` : o.text))
    .join('');
}

// One list of runs -> the pptxgenjs text objects of ONE paragraph: every run is a run of it
// (bold, italic, coloured and LaTeX runs alike) and a newline inside a run is a line break
// within the paragraph, as the renderer's pre-wrapped text shows it. pptxgenjs starts a new
// paragraph at every piece that carries a bullet, at a change of alignment and after a piece
// with breakLine, so `paraOptions` (bullet, spacing) go on the first piece only, alignment on
// every piece, and breakLine is left to the caller that ends the paragraph.
export function runsToTextObjects(runs, baseFont, paraOptions = {}) {
  const { bullet, paraSpaceBefore, ...shared } = paraOptions;
  const first = { ...shared };
  if (bullet !== undefined) first.bullet = bullet;
  if (paraSpaceBefore !== undefined) first.paraSpaceBefore = paraSpaceBefore;
  const out = [];
  const list = Array.isArray(runs) ? runs : [];
  // A display formula stands on lines of its own, as the renderer draws it: a break before it
  // and before whatever follows.
  let afterDisplay = false;
  list.forEach((run) => {
    const options = runFontOptions(mergeFont(baseFont, run?.font));
    const display = run?.type === 'latex' && run.display_mode === true;
    const text = display || afterDisplay ? `\n${runText(run)}` : runText(run);
    afterDisplay = display;
    text
      .split(/\r\n|\r|\n/)
      .forEach((part, i) => {
        // An empty piece is kept only where it carries a line break.
        if (!part && i === 0) return;
        const o = { ...shared, ...options };
        if (i > 0) o.softBreakBefore = true;
        out.push({ text: part, options: o });
      });
  });
  if (!out.length) out.push({ text: '', options: { ...shared, ...runFontOptions(mergeFont(baseFont, null)) } });
  // A line break before the first piece has nothing to break from.
  delete out[0].options.softBreakBefore;
  Object.assign(out[0].options, first);
  return out;
}

// Paragraphs (each a list of text objects from runsToTextObjects) as one list for addText:
// every paragraph but the last ends with breakLine, which is where pptxgenjs starts the next.
export function joinParagraphs(paragraphs) {
  const out = [];
  paragraphs.forEach((pieces, i) => {
    if (!pieces.length) return;
    if (i < paragraphs.length - 1) pieces[pieces.length - 1].options.breakLine = true;
    out.push(...pieces);
  });
  return out;
}

export function alignOptions(alignment) {
  const o = {};
  const h = typeof alignment === 'string' ? alignment : alignment?.horizontal;
  if (['left', 'center', 'right', 'justify'].includes(h)) o.align = h;
  const v = alignment?.vertical;
  if (v === 'top' || v === 'bottom') o.valign = v;
  else if (v === 'middle') o.valign = 'middle';
  return o;
}
