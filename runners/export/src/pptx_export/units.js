// Stage pixels to the units pptxgenjs takes. The stage is drawn at 96 pixels per inch, so a
// 1280 x 720 stage is the 13.33 x 7.5 inch wide-screen slide and one pixel is 0.75 point.

export const PX_PER_INCH = 96;
export const PT_PER_PX = 0.75;

export const inches = (px) => Number(px || 0) / PX_PER_INCH;
export const points = (px) => Number(px || 0) * PT_PER_PX;

// "#1A2B3C", "1a2b3c", "#abc" -> "1A2B3C"; rgb()/rgba() too. Anything else gives null, so the
// caller leaves the colour to the default rather than writing an invalid value into the XML.
export function hexColor(value) {
  if (typeof value !== 'string') return null;
  let s = value.trim();
  const rgb = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/i.exec(s);
  if (rgb) {
    return [rgb[1], rgb[2], rgb[3]]
      .map((c) => Math.max(0, Math.min(255, Math.round(Number(c)))).toString(16).padStart(2, '0'))
      .join('')
      .toUpperCase();
  }
  if (s.startsWith('#')) s = s.slice(1);
  if (/^[0-9a-f]{3}$/i.test(s)) s = s.split('').map((c) => c + c).join('');
  if (/^[0-9a-f]{8}$/i.test(s)) s = s.slice(0, 6);
  return /^[0-9a-f]{6}$/i.test(s) ? s.toUpperCase() : null;
}

// The alpha of an 8-digit or rgba() colour, when it has one.
export function colorAlpha(value) {
  if (typeof value !== 'string') return null;
  const s = value.trim();
  const rgba = /^rgba\([^)]*,\s*([\d.]+)\s*\)$/i.exec(s);
  if (rgba) return Math.max(0, Math.min(1, Number(rgba[1])));
  const hex = s.startsWith('#') ? s.slice(1) : s;
  if (/^[0-9a-f]{8}$/i.test(hex)) return parseInt(hex.slice(6), 16) / 255;
  return null;
}

// Opacity 0..1 (absent = opaque) -> pptxgenjs transparency 0..100.
export function transparency(...opacities) {
  let o = 1;
  for (const v of opacities) if (typeof v === 'number' && Number.isFinite(v)) o *= Math.max(0, Math.min(1, v));
  return Math.round((1 - o) * 100);
}

export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
