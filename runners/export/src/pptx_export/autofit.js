// Text boxes that shrink their text rather than spill out of their box. The deck's own fonts
// may be missing where the PPTX is opened, and a fallback font is often wider: a text box whose
// text comes near its edge in a wide fallback font is marked "shrink text on overflow"
// (<a:normAutofit/>), and where the text would not fit in that font the box carries the font
// scale that makes it fit, which PowerPoint and
// LibreOffice both apply when they open the file (pptxgenjs writes the mark only, without a
// scale; the scales are written into the slide parts afterwards, see applyFontScales).

import { writtenText } from './text.js';
import { isNum } from './units.js';

// Average advance of a wide fallback sans-serif, in em, for running text; a little wider than
// the deck's fonts, so the estimate errs towards fitting.
const FALLBACK_EM = 0.6;
const SCALE_STEP = 0.025;
const LEAST_SCALE = 0.4;
// Share of the box height from which a box is marked: one with ample room is left as it is,
// since LibreOffice lays out a marked box by its own fitting rules even when nothing overflows.
const MARK_FROM = 0.8;

// The box's autofit: null when its text has ample room even in a fallback font, else the font
// scale (1: fits as it is). paragraphs: [{ text, size (px), lineHeight }], box: { w, h } in px,
// gap between paragraphs in px.
export function fallbackFontScale(paragraphs, box, { gap = 0 } = {}) {
  if (!(box.w > 0) || !(box.h > 0) || !paragraphs.length) return null;
  const needed = (scale) =>
    paragraphs.reduce((sum, p, i) => {
      const size = p.size * scale;
      const perLine = Math.max(1, Math.floor(box.w / (size * FALLBACK_EM)));
      const lines = String(p.text).split('\n').reduce((n, part) => n + Math.max(1, Math.ceil(part.length / perLine)), 0);
      return sum + lines * size * p.lineHeight + (i > 0 ? gap * scale : 0);
    }, 0);
  if (needed(1) <= box.h * MARK_FROM) return null;
  if (needed(1) <= box.h) return 1;
  for (let scale = 1 - SCALE_STEP; scale > LEAST_SCALE; scale -= SCALE_STEP) if (needed(scale) <= box.h) return Math.round(scale * 1000) / 1000;
  return LEAST_SCALE;
}

// The paragraphs of an element's runs lists as the estimate takes them.
export function paragraphsOf(runLists, font) {
  const size = isNum(font?.size) && font.size > 0 ? font.size : 16;
  const lineHeight = isNum(font?.line_height) && font.line_height > 0 ? font.line_height : 1.2;
  return runLists.map((runs) => ({
    text: writtenText(runs),
    size: Math.max(size, ...(Array.isArray(runs) ? runs : []).map((r) => (isNum(r?.font?.size) ? r.font.size : 0))),
    lineHeight,
  }));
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
