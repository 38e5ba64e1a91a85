// The metrics of the face each chart's texts are set in (advance widths, ascent and descent),
// handed to the chart layout (`_text_metrics` on the chart element, see faceMetrics) so that the renderer places legend
// entries by their real widths, as a chart reader lays out a native chart's legend from the
// same face. Read from the same font files as the page and the PPTX; a chart whose face has no
// readable file keeps the layout's estimate.

import { walkLayout } from '../pptx_export/layout_walk.js';
import { faceMetrics } from '../pptx_export/font_metrics.js';
import { embeddedFontFaces } from './embedded_font_faces.js';

export async function giveChartsTextWidths(layouts, deckFonts, fetchBytes) {
  const at = (layout, path) => path.reduce((node, key) => node?.[key], layout);
  const charts = layouts.flatMap((layout) => (layout ? walkLayout(layout).map(({ path }) => at(layout, path)).filter((el) => el?.type === 'chart' && typeof el._font_family === 'string') : []));
  if (!charts.length) return;
  const families = [...new Set(charts.map((el) => el._font_family))];
  // Warnings about these files come from the page's and the PPTX's own reading of them.
  const faces = await embeddedFontFaces(deckFonts, families, fetchBytes, []);
  const advances = new Map();
  for (const f of faces) {
    const metrics = faceMetrics(f.faces.regular);
    if (metrics?.advance) advances.set(f.family.toLowerCase(), metrics);
  }
  for (const el of charts) {
    const metrics = advances.get(el._font_family.toLowerCase());
    if (metrics) Object.defineProperty(el, '_text_metrics', { value: metrics, enumerable: false, configurable: true });
  }
}
