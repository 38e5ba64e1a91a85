// Small helpers for writing HTML and SVG text: escaping, numbers, colours and style lists.
// Every value of a slide tree is outside input, so nothing is put into markup unescaped.

export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
export const num = (v, fallback = 0) => (isNum(v) ? v : fallback);

export function esc(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Numbers in markup: short, and never NaN (which would void the whole attribute).
export function px(v) {
  const n = num(v);
  return String(Math.round(n * 100) / 100);
}

// Colours arrive as "#RRGGBB", as six hex digits without "#" (infographic colours), or as CSS
// colour words; anything that could break out of a style value is dropped.
export function color(value, fallback = null) {
  if (typeof value !== 'string') return fallback;
  const v = value.trim();
  if (/^[0-9a-fA-F]{3}([0-9a-fA-F]{3})?([0-9a-fA-F]{2})?$/.test(v)) return `#${v}`;
  if (/^#[0-9a-fA-F]{3,8}$/.test(v)) return v;
  if (/^(rgb|rgba|hsl|hsla)\([0-9.,%\s/-]+\)$/i.test(v)) return v;
  if (/^[a-zA-Z]{3,30}$/.test(v)) return v;
  return fallback;
}

// "#RRGGBB" with an opacity as rgba(); other colour forms keep their own alpha.
export function withOpacity(value, opacity) {
  const c = color(value);
  if (!c) return null;
  if (!isNum(opacity) || opacity >= 1) return c;
  const m = /^#([0-9a-fA-F]{6})$/.exec(c);
  if (!m) return c;
  const n = parseInt(m[1], 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${Math.max(0, opacity)})`;
}

// Mixes a "#RRGGBB" colour with white (amount > 0) or black (amount < 0).
export function shade(value, amount) {
  const c = color(value, '#4472C4');
  const m = /^#([0-9a-fA-F]{6})$/.exec(c);
  if (!m) return c;
  const n = parseInt(m[1], 16);
  const mix = (ch) => Math.round(amount >= 0 ? ch + (255 - ch) * amount : ch * (1 + amount));
  const r = mix((n >> 16) & 255);
  const g = mix((n >> 8) & 255);
  const b = mix(n & 255);
  return `#${((1 << 24) | (r << 16) | (g << 8) | b).toString(16).slice(1)}`;
}

// Black or white, whichever reads better on the colour.
export function contrastText(value) {
  const c = color(value, '#4472C4');
  const m = /^#([0-9a-fA-F]{6})$/.exec(c);
  if (!m) return '#FFFFFF';
  const n = parseInt(m[1], 16);
  const lum = (0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255)) / 255;
  return lum > 0.6 ? '#1F2937' : '#FFFFFF';
}

// Font family names are quoted with single quotes (styles stand in double-quoted attributes);
// quotes and anything CSS would read as syntax are removed.
export function fontFamily(name) {
  const clean = String(name).replace(/["'\\;{}<>&]/g, '').trim();
  return clean ? `'${clean}'` : null;
}

// A style attribute from [property, value] pairs; pairs with a null value are left out.
export function style(pairs) {
  return pairs
    .filter(([, v]) => v !== null && v !== undefined && v !== '')
    .map(([k, v]) => `${k}:${v}`)
    .join(';');
}

export const DEFAULT_PALETTE = ['#4472C4', '#ED7D31', '#A5A5A5', '#FFC000', '#5B9BD5', '#70AD47', '#264478', '#9E480E'];

export function palette(colors) {
  const list = Array.isArray(colors) ? colors.map((c) => color(c)).filter(Boolean) : [];
  return list.length ? list : DEFAULT_PALETTE;
}
