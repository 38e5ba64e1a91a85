// A deck's theme applied to its slide trees. Trees carry literal colours and font families:
// those of the theme the template was drawn in (the base theme). Where a tree's colour is one
// of the base theme's colours, it plays that colour's role (background, card, text on the
// background, graph colour, ...), and the deck's current theme gives the role its colour; the
// base theme's text font becomes the current theme's. What no role explains stays as drawn,
// except text colours, which keep their place between text and background (a muted caption
// stays muted) and are held readable on the new background.

import { contrastRatio, hexOf, luminance, MIN_TEXT_CONTRAST, readableText, rgbOf } from './contrast.js';

const GRAPH = Array.from({ length: 10 }, (_, i) => `graph_${i}`);
export const THEME_ROLES = ['primary', 'background', 'card', 'stroke', 'background_text', 'primary_text', ...GRAPH];

// Which role a colour most likely plays depends on where it is used: a white fill is the
// background, white text is the text on primary.
const ROLE_ORDER = {
  surface: ['background', 'card', 'primary', 'stroke', ...GRAPH, 'background_text', 'primary_text'],
  line: ['stroke', 'primary', 'card', 'background_text', ...GRAPH, 'background', 'primary_text'],
  // Text takes only the text roles (and primary, for coloured headings): a template's muted
  // text often equals one of its graph colours, which a new theme may make unreadable.
  text: ['background_text', 'primary_text', 'primary'],
  accent: [...GRAPH, 'primary', 'card', 'stroke', 'background_text', 'primary_text', 'background'],
  icon: ['primary', 'background_text', 'primary_text', ...GRAPH, 'card', 'stroke', 'background'],
};

function themeColors(theme) {
  const colors = theme?.colors ?? theme?.data?.colors;
  if (!colors || typeof colors !== 'object') return null;
  const out = {};
  for (const role of THEME_ROLES) {
    const hex = hexOf(colors[role]);
    if (hex) out[role] = hex;
  }
  return out;
}

function themeFont(theme) {
  const f = (theme?.fonts ?? theme?.data?.fonts)?.textFont;
  const name = typeof f?.name === 'string' ? f.name.trim() : '';
  if (!name) return null;
  return { name, url: typeof f.url === 'string' && f.url.trim() ? f.url.trim() : null };
}

// The mapping from a base theme (the template's) to a deck theme; null when there is nothing to
// change or either theme has no colours we can read. `warnings` collects why parts are left out.
export function themeMapping(base, theme, warnings = []) {
  const from = themeColors(base);
  const to = themeColors(theme);
  if (!from || !to) {
    if (theme && !to) warnings.push('the deck theme has no readable colours; the slides keep their template colours');
    return null;
  }
  const invalid = THEME_ROLES.filter((r) => !to[r] && (theme?.colors ?? theme?.data?.colors)?.[r] !== undefined);
  if (invalid.length) warnings.push(`theme colours that are not colours were left out: ${invalid.join(', ')}`);
  const changed = THEME_ROLES.some((r) => from[r] && to[r] && from[r] !== to[r]);
  const fromFont = themeFont(base);
  const toFont = themeFont(theme);
  const font = fromFont && toFont && fromFont.name.toLowerCase() !== toFont.name.toLowerCase() ? { from: fromFont.name, to: toFont.name, url: toFont.url } : null;
  if (!changed && !font) return null;
  return { from, to, font, textFont: toFont };
}

function mix(a, b, t) {
  const x = rgbOf(a);
  const y = rgbOf(b);
  return hexOf(x.map((c, i) => Math.round(c + (y[i] - c) * t).toString(16).padStart(2, '0')).join(''));
}

// Keeps a colour's own alpha digits (#RRGGBBAA) and its written form ("#" or none).
function rewrite(original, hex) {
  const s = original.trim();
  const bare = s.startsWith('#') ? s.slice(1) : s;
  const alpha = /^[0-9a-f]{8}$/i.test(bare) ? bare.slice(6) : '';
  return `${s.startsWith('#') ? '#' : ''}${hex.slice(1)}${alpha}`;
}

export function mapColor(mapping, value, kind) {
  if (!mapping || typeof value !== 'string') return value;
  const hex = hexOf(value);
  if (!hex) return value;
  // The role is the base theme's; when the deck theme has no sound colour for it, the colour
  // stays as drawn rather than borrowing another role that happens to share it.
  const role = ROLE_ORDER[kind].find((r) => mapping.from[r] === hex);
  if (role) return mapping.to[role] ? rewrite(value, mapping.to[role]) : value;
  if (kind !== 'text') return value;
  return rewrite(value, mutedText(mapping, hex));
}

// A text colour between the base theme's text and background colours keeps its place between
// the new ones; the result reads on the new background.
function mutedText(mapping, hex) {
  const { from, to } = mapping;
  const text = to.background_text;
  const bg = to.background;
  if (!from.background_text || !from.background || !text || !bg) return hex;
  const lt = luminance(from.background_text);
  const lb = luminance(from.background);
  const span = lb - lt;
  const t = Math.abs(span) < 1e-6 ? 0 : Math.max(0, Math.min(0.7, (luminance(hex) - lt) / span));
  const muted = mix(text, bg, t);
  return contrastRatio(muted, bg) >= MIN_TEXT_CONTRAST ? muted : readableText(text, bg);
}

function mapFont(mapping, font) {
  if (!font || typeof font !== 'object') return font;
  const out = { ...font };
  if (typeof out.color === 'string') out.color = mapColor(mapping, out.color, 'text');
  if (mapping.font && typeof out.family === 'string' && out.family.trim().toLowerCase() === mapping.font.from.toLowerCase()) out.family = mapping.font.to;
  return out;
}

const mapRuns = (mapping, runs) => (Array.isArray(runs) ? runs.map((r) => (r && typeof r === 'object' && r.font ? { ...r, font: mapFont(mapping, r.font) } : r)) : runs);

function mapPaint(mapping, paint, kind) {
  return paint && typeof paint === 'object' && typeof paint.color === 'string' ? { ...paint, color: mapColor(mapping, paint.color, kind) } : paint;
}

function mapCell(mapping, cell) {
  if (!cell || typeof cell !== 'object') return cell;
  const out = { ...cell, runs: mapRuns(mapping, cell.runs) };
  if (cell.color) out.color = mapPaint(mapping, cell.color, 'surface');
  if (cell.font) out.font = mapFont(mapping, cell.font);
  if (cell.stroke) out.stroke = mapPaint(mapping, cell.stroke, 'line');
  if (cell.borders && typeof cell.borders === 'object') out.borders = Object.fromEntries(Object.entries(cell.borders).map(([k, v]) => [k, mapPaint(mapping, v, 'line')]));
  return out;
}

const mapList = (mapping, list, kind) => (Array.isArray(list) ? list.map((c) => mapColor(mapping, c, kind)) : list);

function mapElement(mapping, el) {
  if (!el || typeof el !== 'object') return el;
  const out = { ...el };
  if (el.fill) out.fill = mapPaint(mapping, el.fill, 'surface');
  if (el.stroke) out.stroke = mapPaint(mapping, el.stroke, 'line');
  if (el.font) out.font = mapFont(mapping, el.font);
  if (el.runs) out.runs = mapRuns(mapping, el.runs);
  if (Array.isArray(el.items) && el.type === 'text-list') out.items = el.items.map((item) => mapRuns(mapping, item));
  if (el.type === 'table') {
    if (Array.isArray(el.columns)) out.columns = el.columns.map((c) => mapCell(mapping, c));
    if (Array.isArray(el.rows)) out.rows = el.rows.map((r) => (Array.isArray(r) ? r.map((c) => mapCell(mapping, c)) : r));
  }
  if (el.type === 'chart') {
    out.colors = mapList(mapping, el.colors, 'accent');
    for (const k of ['text_color', 'legend_color', 'title_color']) if (typeof el[k] === 'string') out[k] = mapColor(mapping, el[k], 'text');
    for (const k of ['axis_color', 'grid_color']) if (typeof el[k] === 'string') out[k] = mapColor(mapping, el[k], 'line');
  }
  if (el.type === 'infographic') {
    out.colors = mapList(mapping, el.colors, 'accent');
    if (typeof el.text_color === 'string') out.text_color = mapColor(mapping, el.text_color, 'text');
  }
  if (el.type === 'image' && typeof el.color === 'string') out.color = mapColor(mapping, el.color, 'icon');
  if (el.child) out.child = mapElement(mapping, el.child);
  if (Array.isArray(el.children)) out.children = el.children.map((c) => mapElement(mapping, c));
  return out;
}

// A copy of the slide tree in the deck's theme; the tree itself when there is no mapping.
export function applyTheme(layout, mapping) {
  if (!mapping || !layout || typeof layout !== 'object') return layout;
  const out = { ...layout };
  if (typeof layout.background === 'string') out.background = mapColor(mapping, layout.background, 'surface');
  if (Array.isArray(layout.elements)) out.elements = layout.elements.map((el) => mapElement(mapping, el));
  if (Array.isArray(layout.components)) out.components = layout.components.map((c) => (c && typeof c === 'object' && Array.isArray(c.elements) ? { ...c, elements: c.elements.map((el) => mapElement(mapping, el)) } : c));
  return out;
}
