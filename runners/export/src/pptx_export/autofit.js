// Text boxes that shrink their text rather than spill out of their box. The deck's own fonts
// may be missing where the PPTX is opened, and a fallback font is often wider: a text box whose
// text would not fit in the widest fallback font is marked "shrink text on overflow"
// (<a:normAutofit/>) with the font scale that makes it fit, which PowerPoint and LibreOffice
// both apply when they open the file (pptxgenjs writes the mark only, without a scale; the
// scales are written into the slide parts afterwards, see applyFontScales). A box whose text
// fits in that font is not marked at all: LibreOffice lays out every marked box by its own
// fitting, which moves the lines of a text that fits (a 56 px heading 7 px, a bottom-anchored
// title 4 px) away from where the deck has them.

import { runsToTextObjects } from './text.js';
import { isNum } from './units.js';

// Where the deck's fonts are missing, readers draw the text in their own fallback: LibreOffice
// takes DejaVu Sans, one of the widest sans-serif faces (PowerPoint's Arial and Calibri are
// narrower). The estimate lays the text out in DejaVu Sans's own advance widths (thousandths
// of an em, for the printable ASCII characters; others count as the wide average below), so a
// box it says fits does fit in the widest of them.
const DEJAVU_SANS = [318,401,460,838,636,950,780,275,390,390,500,838,318,361,318,337,636,636,636,636,636,636,636,636,636,636,337,337,838,838,838,531,1000,684,686,698,770,632,575,775,752,295,295,656,557,863,748,787,603,787,695,635,611,732,684,989,685,611,685,390,337,390,838,500,500,613,635,550,635,615,352,635,634,278,278,579,278,974,634,612,635,635,411,521,392,634,592,818,592,592,525,636,337,636,838];
const DEJAVU_SANS_BOLD = [348,456,521,838,696,1002,872,306,457,457,523,838,380,415,380,365,696,696,696,696,696,696,696,696,696,696,400,400,838,838,838,580,1000,774,762,734,830,683,683,821,837,372,372,775,637,995,837,850,733,850,770,720,682,812,774,1103,771,724,725,457,365,457,838,500,500,675,716,593,716,678,435,716,712,343,343,665,343,1042,712,687,716,716,493,595,478,712,652,924,645,652,582,712,365,712,838];
const OTHER_EM = 0.75;
const WIDE_EM = 1; // CJK and other full-width characters
// The fallback's own line height (ascent plus descent) in em: a proportional line spacing
// multiplies it.
const FALLBACK_LINE_EM = 1.164;
const SCALE_STEP = 0.025;
const LEAST_SCALE = 0.4;

function advanceEm(ch, bold) {
  const c = ch.codePointAt(0);
  if (c >= 32 && c < 127) return (bold ? DEJAVU_SANS_BOLD : DEJAVU_SANS)[c - 32] / 1000;
  if (c >= 0x1100 && (c <= 0x115f || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xff60))) return WIDE_EM;
  return OTHER_EM;
}

// The advance of a text on one line in the fallback face, in em.
export function fallbackWidth(text, bold = false) {
  let em = 0;
  for (const ch of String(text)) em += advanceEm(ch, bold);
  return em;
}

// Lines a paragraph takes at `size` px in a box `width` px wide: words wrap at spaces, a word
// wider than the box breaks between its characters (as both readers break it), and a newline
// starts a line. `runs`: [{ text, bold }].
export function fallbackLines(runs, size, width) {
  let lines = 1;
  let line = 0; // width of the current line, its trailing space included
  let word = 0; // width of the word being read
  const room = width / size;
  const endWord = () => {
    if (line > 0 && line + word > room) {
      lines++;
      line = 0;
    }
    while (word > room) {
      lines++;
      word -= room;
    }
    line += word;
    word = 0;
  };
  for (const run of runs)
    for (const ch of String(run.text ?? '')) {
      if (ch === '\n') {
        endWord();
        lines++;
        line = 0;
      } else if (ch === ' ') {
        endWord();
        line += advanceEm(ch, run.bold);
      } else word += advanceEm(ch, run.bold);
    }
  endWord();
  return lines;
}

// The box's autofit: null when its text fits even in the fallback font, else { scale,
// keepsPitch }: the font scale that makes it fit, and whether it fits with the line pitch as
// written (an exact spacing, which no font scale changes, and the gaps between paragraphs
// unscaled). A box that keeps its pitch is drawn, where the deck's fonts are present, with
// every line where the page has it, only its letters a little smaller; where it does not fit
// so at a scale as large as with a proportional spacing (which the reader multiplies with the
// fallback's own line height, so the lines close up with the smaller text), the box takes the
// proportional spacing (see autofitOptions in index.js). paragraphs: [{ runs: [{ text, bold }]
// (or text), size (px), lineHeight (a multiple of the size) or pitchPx (an exact line pitch)
// }], box: { w, h } in px, gap between paragraphs in px.
export function fallbackFit(paragraphs, box, { gap = 0 } = {}) {
  if (!(box.w > 0) || !(box.h > 0) || !paragraphs.length) return null;
  const needed = (scale, keepsPitch) =>
    paragraphs.reduce((sum, p, i) => {
      const size = p.size * scale;
      const runs = Array.isArray(p.runs) ? p.runs : [{ text: p.text, bold: p.bold === true }];
      // A line height in pixels is written as an exact spacing, which no font scale changes.
      let pitch = p.size * p.lineHeight;
      if (isNum(p.pitchPx)) pitch = p.pitchPx;
      else if (!keepsPitch) pitch = size * p.lineHeight * (scale < 1 ? FALLBACK_LINE_EM : 1);
      return sum + fallbackLines(runs, size, box.w) * pitch + (i > 0 ? gap * (keepsPitch ? 1 : scale) : 0);
    }, 0);
  if (needed(1, true) <= box.h) return null;
  const largest = (keepsPitch) => {
    for (let scale = 1 - SCALE_STEP; scale > LEAST_SCALE; scale -= SCALE_STEP) if (needed(scale, keepsPitch) <= box.h) return Math.round(scale * 1000) / 1000;
    return null;
  };
  const kept = largest(true);
  const closed = largest(false);
  if (kept !== null && (closed === null || kept >= closed)) return { scale: kept, keepsPitch: true };
  return { scale: closed ?? LEAST_SCALE, keepsPitch: false };
}

// The font scale of fallbackFit alone (null: no mark).
export const fallbackFontScale = (paragraphs, box, options) => fallbackFit(paragraphs, box, options)?.scale ?? null;

// The paragraphs of an element's runs lists as the estimate takes them; a line height above 2
// is in pixels (the renderer's reading).
export function paragraphsOf(runLists, font) {
  const size = isNum(font?.size) && font.size > 0 ? font.size : 16;
  return runLists.map((runs) => {
    const list = Array.isArray(runs) ? runs : [];
    const own = Math.max(size, ...list.map((r) => (isNum(r?.font?.size) ? r.font.size : 0)));
    const lh = isNum(font?.line_height) && font.line_height > 0 ? font.line_height : 1.2;
    return {
      // The pieces as the PPTX writes them: a laid-out formula's lines included.
      runs: runsToTextObjects(list, font ?? {}).map((o) => ({ text: o.options.softBreakBefore ? `\n${o.text}` : o.text, bold: o.options.bold === true })),
      size: own,
      lineHeight: lh > 2 ? lh / own : lh,
      ...(lh > 2 ? { pitchPx: lh } : {}),
    };
  });
}

// Watches a pptxgenjs slide: the scale of every text box that shrinks on overflow, in the
// order the boxes are written into the slide part.
export function trackFontScales(slide) {
  const scales = [];
  const addText = slide.addText.bind(slide);
  slide.addText = (text, options) => {
    if (options?.fit === 'shrink') scales.push(isNum(options.fontScale) ? options.fontScale : 1);
    return addText(text, options);
  };
  return scales;
}

// Writes the scales into a slide part: the k-th <a:normAutofit/> gets the k-th scale when it
// is below 1 (OOXML gives it in thousandths of a percent).
export function applyFontScales(xml, scales) {
  let k = 0;
  return xml.replace(/<a:normAutofit\/>/g, (mark) => {
    const s = scales[k++];
    return isNum(s) && s < 1 ? `<a:normAutofit fontScale="${Math.round(s * 100000)}"/>` : mark;
  });
}
