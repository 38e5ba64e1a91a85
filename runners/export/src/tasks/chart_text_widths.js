// The metrics of the face each chart's texts are set in (advance widths, ascent and descent;
// `bold`: those of its bold face, for the title),
// handed to the chart layout (`_text_metrics` on the chart element, see faceMetrics) so that the renderer places legend
// entries by their real widths, as a chart reader lays out a native chart's legend from the
// same face. Read from the same font files as the page and the PPTX; a chart whose face has no
// readable file keeps the layout's estimate.

import fs from 'node:fs';

import { walkLayout } from '../pptx_export/layout_walk.js';
import { faceMetrics } from '../pptx_export/font_metrics.js';
import { embeddedFontFaces } from './embedded_font_faces.js';

export async function giveChartsTextWidths(layouts, deckFonts, fetchBytes) {
  const at = (layout, path) => path.reduce((node, key) => node?.[key], layout);
  const charts = layouts.flatMap((layout) => (layout ? walkLayout(layout).map(({ path }) => at(layout, path)).filter((el) => el?.type === 'chart') : []));
  if (!charts.length) return;
  const families = [...new Set(charts.map((el) => el._font_family).filter((f) => typeof f === 'string'))];
  // Warnings about these files come from the page's and the PPTX's own reading of them.
  const faces = await embeddedFontFaces(deckFonts, families, fetchBytes, []);
  const advances = new Map();
  for (const f of faces) {
    const metrics = faceMetrics(f.faces.regular);
    const bold = f.faces.bold ? faceMetrics(f.faces.bold) : null;
    if (metrics?.advance) advances.set(f.family.toLowerCase(), { ...metrics, bold: bold?.advance ? bold : null });
  }
  const fallback = fallbackMetrics();
  for (const el of charts) {
    const metrics = (typeof el._font_family === 'string' && advances.get(el._font_family.toLowerCase())) || fallback;
    if (metrics) Object.defineProperty(el, '_text_metrics', { value: metrics, enumerable: false, configurable: true });
  }
}

// A chart without a face of the deck's is drawn in the renderer's own face, DejaVu Sans, from
// the system's files.
const DEJAVU = '/usr/share/fonts/truetype/dejavu';
let fallbackRead;
function fallbackMetrics() {
  if (fallbackRead !== undefined) return fallbackRead;
  const read = (name) => {
    try {
      return faceMetrics(fs.readFileSync(`${DEJAVU}/${name}`));
    } catch {
      return null;
    }
  };
  const regular = read('DejaVuSans.ttf');
  const bold = read('DejaVuSans-Bold.ttf');
  fallbackRead = regular?.advance ? { ...regular, bold: bold?.advance ? bold : null } : null;
  return fallbackRead;
}
