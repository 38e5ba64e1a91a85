// What a chart's texts and series look like, for the PDF renderer and the PPTX writer alike:
// text colours made readable on what lies behind the chart, the font of the deck's texts, and
// one colour per series (per slice for the charts whose points are the categories).
//
// Two keys come from the step that prepares a slide tree for drawing (slide_style.js), not
// from the stored chart: `_backdrop`, the colour behind the chart on its slide, and
// `_font_family`, the family the deck's texts use. A chart drawn without them is taken to
// stand on white, in the renderer's own font.

import { color, palette } from './markup.js';
import { readableText } from './contrast.js';

export const PER_POINT_KINDS = new Set(['pie', 'donut', 'polar_area']);

const DEFAULT_TEXT = '#374151';
const DEFAULT_TITLE = '#111827';

export function chartBackdrop(el) {
  return color(el?._backdrop) ?? '#FFFFFF';
}

// Colours of the chart's texts: ticks, category labels, axis titles and data labels outside
// the marks take `text`, the legend `legend`, the title `title`; each readable on the backdrop.
export function chartTextColors(el) {
  const bg = chartBackdrop(el);
  const text = readableText(color(el.text_color, DEFAULT_TEXT), bg);
  return {
    backdrop: bg,
    text,
    legend: readableText(color(el.legend_color, text), bg),
    title: readableText(color(el.title_color, color(el.text_color, DEFAULT_TITLE)), bg),
    source: readableText(color(el.text_color, '#6B7280'), bg),
  };
}

// A label drawn on a mark (inside a bar or a slice) reads against the mark's colour.
export function labelOnMark(preferred, markColor) {
  return readableText(preferred, markColor);
}

// The colours of the series (or of the points, for pies): the chart's own list, else the
// default palette. A one-series bar chart is one colour, as its legend shows it.
export function seriesColors(el) {
  return palette(el.colors);
}

export function chartFontFamily(el) {
  const f = typeof el?._font_family === 'string' ? el._font_family.trim() : '';
  return f || null;
}
