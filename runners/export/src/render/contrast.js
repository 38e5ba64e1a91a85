// Colour contrast as the WCAG defines it (relative luminance, ratio 1 to 21), and the choice of
// a readable text colour: the one asked for when it reads well enough on its background, else
// the nearer of near-black and near-white that does.

export const MIN_TEXT_CONTRAST = 4.5;
export const NEAR_BLACK = '#111827';
export const NEAR_WHITE = '#F8FAFC';

// "#RGB", "#RRGGBB", "#RRGGBBAA" or the same without "#" -> [r, g, b] (0..255); else null.
export function rgbOf(value) {
  if (typeof value !== 'string') return null;
  let s = value.trim();
  if (s.startsWith('#')) s = s.slice(1);
  if (/^[0-9a-f]{3}$/i.test(s)) s = s.split('').map((c) => c + c).join('');
  if (/^[0-9a-f]{8}$/i.test(s)) s = s.slice(0, 6);
  if (!/^[0-9a-f]{6}$/i.test(s)) return null;
  const n = parseInt(s, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// "#RRGGBB" (upper case) of a colour rgbOf reads; null else.
export function hexOf(value) {
  const rgb = rgbOf(value);
  return rgb ? `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('').toUpperCase()}` : null;
}

export function luminance(value) {
  const rgb = rgbOf(value);
  if (!rgb) return null;
  const [r, g, b] = rgb.map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a, b) {
  const la = luminance(a);
  const lb = luminance(b);
  if (la === null || lb === null) return null;
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// `preferred` when it is a colour with at least `min` contrast on `background`; otherwise the
// one of near-black and near-white nearest to it in luminance among those that pass; on a mid
// grey where neither passes, black or white (the one with more contrast). A background that is
// no colour we can read counts as white, the stage's own colour.
export function readableText(preferred, background, min = MIN_TEXT_CONTRAST) {
  const bg = rgbOf(background) ? background : '#FFFFFF';
  const ratio = contrastRatio(preferred, bg);
  if (ratio !== null && ratio >= min) return preferred;
  const rated = (list) => list.map((c) => ({ c, ratio: contrastRatio(c, bg) }));
  const passing = rated([NEAR_BLACK, NEAR_WHITE]).filter((x) => x.ratio >= min);
  if (!passing.length) return rated(['#000000', '#FFFFFF']).sort((x, y) => y.ratio - x.ratio)[0].c;
  const lp = luminance(preferred);
  if (lp === null || passing.length === 1) return passing.sort((x, y) => y.ratio - x.ratio)[0].c;
  return passing.sort((x, y) => Math.abs(luminance(x.c) - lp) - Math.abs(luminance(y.c) - lp))[0].c;
}
