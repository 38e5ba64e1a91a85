// Infographics drawn as native, editable shapes and text: every kind of the catalogue runs its
// page drawer (render/infographics) on a surface that writes PPTX shapes, text boxes and
// pictures (infographic_canvas.js), so the PPTX shows what the PDF shows and a reader can edit,
// search and hear its words. A kind the catalogue does not know, or data that breaks the
// drawing, gets the page's placeholder naming the problem.

import { INFOGRAPHIC_DRAWERS } from '../render/infographics/index.js';
import { PptxCanvas } from './infographic_canvas.js';

// The renderer sets an infographic's labels in the family of the slide's texts
// (prepareSlideTree), else in the page's own.
const PAGE_FAMILY = 'DejaVu Sans';
const familyOf = (el) => (typeof el._font_family === 'string' && el._font_family.trim() ? el._font_family.trim() : PAGE_FAMILY);

// Draws the element into the slide; returns null, or the placeholder's label when it could not
// be drawn (nothing is then written).
export function drawInfographic(slide, pptx, el, box) {
  const data = el.data && typeof el.data === 'object' ? el.data : {};
  const draw = INFOGRAPHIC_DRAWERS[data.type];
  if (!draw) return `Unknown infographic: ${String(data.type ?? 'none')}`;
  const canvas = new PptxCanvas(el, box, familyOf(el));
  try {
    draw(canvas, data);
  } catch (err) {
    return `Infographic ${data.type} could not be drawn: ${err.message}`;
  }
  canvas.drawInto(slide, pptx);
  return null;
}
