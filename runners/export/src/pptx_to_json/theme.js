// Theme colours and fonts, and the colour choices of DrawingML (sRGB, scheme colours mapped
// through the master's colour map, system and preset colours, with their modifiers).

import { at, attr, child, kids, num, tagOf } from './xml.js';

const PRESET = { black: '000000', white: 'FFFFFF', red: 'FF0000', green: '008000', blue: '0000FF', yellow: 'FFFF00', gray: '808080', grey: '808080', darkGray: 'A9A9A9', lightGray: 'D3D3D3', orange: 'FFA500' };
const DEFAULT_MAP = { bg1: 'lt1', tx1: 'dk1', bg2: 'lt2', tx2: 'dk2' };

export function readTheme(themeRoot) {
  const scheme = {};
  const cs = at(themeRoot, 'a:themeElements', 'a:clrScheme');
  for (const c of kids(cs)) {
    const name = tagOf(c).replace(/^a:/, '');
    const inner = kids(c)[0];
    const t = tagOf(inner);
    if (t === 'a:srgbClr') scheme[name] = String(attr(inner, 'val') || '').toUpperCase();
    else if (t === 'a:sysClr') scheme[name] = String(attr(inner, 'lastClr') || (attr(inner, 'val') === 'window' ? 'FFFFFF' : '000000')).toUpperCase();
  }
  const fs = at(themeRoot, 'a:themeElements', 'a:fontScheme');
  const major = attr(at(fs, 'a:majorFont', 'a:latin'), 'typeface') || null;
  const minor = attr(at(fs, 'a:minorFont', 'a:latin'), 'typeface') || null;
  // Widths of the theme's lines, which shapes and table styles name by index.
  const lineWidths = kids(at(themeRoot, 'a:themeElements', 'a:fmtScheme', 'a:lnStyleLst')).map((l) => num(attr(l, 'w'), 9525));
  return { scheme, major, minor, lineWidths };
}

export function readColorMap(node) {
  const m = { ...DEFAULT_MAP };
  if (node && node[':@']) for (const [k, v] of Object.entries(node[':@'])) m[k] = v;
  return m;
}

const clamp = (x) => Math.max(0, Math.min(1, x));

function rgbToHsl([r, g, b]) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function hslToRgb([h, s, l]) {
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const f = (t) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [f(h + 1 / 3), f(h), f(h - 1 / 3)];
}

const toRgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
const toHex = (rgb) => rgb.map((c) => Math.round(clamp(c) * 255).toString(16).padStart(2, '0')).join('').toUpperCase();

const toLinear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const toSrgb = (c) => (c <= 0.0031308 ? c * 12.92 : 1.055 * clamp(c) ** (1 / 2.4) - 0.055);

function applyModifiers(hex, node) {
  let rgb = toRgb(hex);
  let alpha = 1;
  for (const m of kids(node)) {
    const v = num(attr(m, 'val'), 0) / 100000;
    switch (tagOf(m)) {
      case 'a:lumMod': {
        const [h, s, l] = rgbToHsl(rgb);
        rgb = hslToRgb([h, s, clamp(l * v)]);
        break;
      }
      case 'a:lumOff': {
        const [h, s, l] = rgbToHsl(rgb);
        rgb = hslToRgb([h, s, clamp(l + v)]);
        break;
      }
      // Tints and shades mix with white and black in linear light, as PowerPoint draws them:
      // a 20 % tint of 4472C4 is E9EBF5, where mixing the sRGB values would give DAE1F3.
      case 'a:tint':
        rgb = rgb.map((c) => toSrgb(1 - (1 - toLinear(c)) * v));
        break;
      case 'a:shade':
        rgb = rgb.map((c) => toSrgb(toLinear(c) * v));
        break;
      case 'a:alpha':
        alpha = clamp(v);
        break;
      default:
        break;
    }
  }
  return { color: `#${toHex(rgb)}`, alpha };
}

// A colour choice element (a:srgbClr, a:schemeClr, ...) -> { color: "#RRGGBB", alpha } or null.
// `phClr` is the colour a style reference stands for.
export function resolveColor(node, ctx, phClr = null) {
  if (!node) return null;
  const t = tagOf(node);
  let hex = null;
  if (t === 'a:srgbClr') hex = attr(node, 'val');
  else if (t === 'a:sysClr') hex = attr(node, 'lastClr') || (attr(node, 'val') === 'window' ? 'FFFFFF' : '000000');
  else if (t === 'a:prstClr') hex = PRESET[attr(node, 'val')] || null;
  else if (t === 'a:scrgbClr') hex = toHex(['r', 'g', 'b'].map((k) => num(attr(node, k), 0) / 100000));
  else if (t === 'a:schemeClr') {
    const val = attr(node, 'val');
    if (val === 'phClr') hex = phClr ? phClr.replace('#', '') : null;
    else {
      const mapped = ctx.colorMap[val] || val;
      hex = ctx.theme.scheme[mapped] || ctx.theme.scheme[val] || null;
    }
  }
  if (!hex || !/^[0-9a-f]{6}$/i.test(hex)) return null;
  return applyModifiers(hex.toUpperCase(), node);
}

const COLOR_TAGS = new Set(['a:srgbClr', 'a:schemeClr', 'a:sysClr', 'a:prstClr', 'a:scrgbClr']);
export const colorChild = (n) => kids(n).find((c) => COLOR_TAGS.has(tagOf(c))) || null;

// How much of a preset pattern's tile its foreground covers. Slide elements fill with one
// colour, so a pattern is drawn as its two colours mixed in this proportion: a band filled
// with a light grid shows as the tinted band it reads as from a distance, not as nothing.
const PATTERN_INK = {
  pct5: 0.05, pct10: 0.1, pct20: 0.2, pct25: 0.25, pct30: 0.3, pct40: 0.4, pct50: 0.5, pct60: 0.6, pct70: 0.7, pct75: 0.75, pct80: 0.8, pct90: 0.9,
  ltHorz: 0.125, ltVert: 0.125, ltUpDiag: 0.125, ltDnDiag: 0.125, narHorz: 0.25, narVert: 0.25, dkHorz: 0.5, dkVert: 0.5, dkUpDiag: 0.5, dkDnDiag: 0.5,
  horz: 0.125, vert: 0.125, upDiag: 0.125, dnDiag: 0.125, wdUpDiag: 0.375, wdDnDiag: 0.375, dashHorz: 0.0625, dashVert: 0.0625, dashUpDiag: 0.125, dashDnDiag: 0.125,
  smGrid: 0.4375, lgGrid: 0.234, dotGrid: 0.125, cross: 0.234, diagCross: 0.234, smCheck: 0.5, lgCheck: 0.5, smConfetti: 0.1, lgConfetti: 0.2,
  horzBrick: 0.22, diagBrick: 0.22, solidDmnd: 0.5, openDmnd: 0.23, dotDmnd: 0.125, plaid: 0.45, sphere: 0.5, weave: 0.4, divot: 0.125, shingle: 0.22, wave: 0.22, trellis: 0.6, zigZag: 0.25,
};

function mixColors(fg, bg, ink) {
  const a = toRgb(fg.color.slice(1));
  const b = toRgb(bg.color.slice(1));
  const rgb = a.map((c, i) => toSrgb(toLinear(c) * ink + toLinear(b[i]) * (1 - ink)));
  return { color: `#${toHex(rgb)}`, alpha: round3(fg.alpha * ink + bg.alpha * (1 - ink)) };
}
const round3 = (x) => Math.round(x * 1000) / 1000;

// A pattern fill as one colour: its foreground and background mixed by the preset's coverage
// (a quarter of ink for a preset this table does not know). A missing colour is the other one.
export function patternColor(patt, ctx) {
  const fg = resolveColor(colorChild(child(patt, 'a:fgClr')), ctx);
  const bg = resolveColor(colorChild(child(patt, 'a:bgClr')), ctx);
  if (!fg || !bg) return fg || bg || null;
  return mixColors(fg, bg, PATTERN_INK[attr(patt, 'prst')] ?? 0.25);
}

// The fill of a properties node (spPr, tcPr, bgPr, rPr): { color, alpha }, 'none', or null
// when the node says nothing about its fill. A gradient stands for its first stop, a pattern
// for its two colours mixed. A picture fill is read by the caller (pictureFillOf), which
// draws it as a picture; here it answers null.
export function readFill(props, ctx) {
  if (!props) return null;
  if (child(props, 'a:noFill')) return 'none';
  const solid = child(props, 'a:solidFill');
  if (solid) return resolveColor(colorChild(solid), ctx);
  const grad = child(props, 'a:gradFill');
  if (grad) {
    const gs = at(grad, 'a:gsLst', 'a:gs');
    return gs ? resolveColor(colorChild(gs), ctx) : null;
  }
  const patt = child(props, 'a:pattFill');
  if (patt) return patternColor(patt, ctx);
  return null;
}

// The picture a properties node is filled with: the relationship id of its blip, or null.
export function pictureFillOf(props) {
  return attr(at(props, 'a:blipFill', 'a:blip'), 'r:embed') || null;
}

// +mj-lt / +mn-lt stand for the theme's heading and body fonts.
export function resolveTypeface(face, ctx) {
  if (!face) return null;
  if (face.startsWith('+mj')) return ctx.theme.major;
  if (face.startsWith('+mn')) return ctx.theme.minor;
  return face;
}
