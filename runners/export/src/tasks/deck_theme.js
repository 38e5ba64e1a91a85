// The deck's theme against the theme its slide trees were drawn in. The deck record names its
// theme (`theme`, with `data.colors` and `data.fonts`); the trees were drawn in their template's
// theme, which the API serves by template id. Slides made from a template carry that id as
// their layout group (chat-made ones as "custom-<id>"), and a theme still taken from the
// template names it too. Nothing here fails the export: a theme that cannot be matched leaves
// the slides as drawn, with a warning.

import { themeMapping } from '../render/theme_colors.js';
import { fetchTemplateTheme } from './deck_api.js';

const CUSTOM_PREFIX = 'custom-';
const MAX_LOOKUPS = 3;

const themeData = (theme) => (theme && typeof theme === 'object' ? (theme.data && typeof theme.data === 'object' ? theme.data : theme) : null);

// Template ids to try, most likely first: the groups of the deck's tree slides by count.
export function templateCandidates(deck) {
  const count = new Map();
  for (const s of Array.isArray(deck.slides) ? deck.slides : []) {
    const g = typeof s?.layout_group === 'string' ? s.layout_group.trim() : '';
    if (!g || !s.ui || typeof s.ui !== 'object') continue;
    const id = g.startsWith(CUSTOM_PREFIX) ? g.slice(CUSTOM_PREFIX.length) : g;
    count.set(id, (count.get(id) ?? 0) + 1);
  }
  const ids = [...count.entries()].sort((a, b) => b[1] - a[1]).map(([id]) => id);
  const own = typeof deck.theme?.template_id === 'string' ? deck.theme.template_id.trim() : '';
  if (own && !ids.includes(own)) ids.push(own);
  return ids;
}

export async function deckThemeMapping(deck, target, warnings = []) {
  const theme = deck.theme && typeof deck.theme === 'object' ? deck.theme : null;
  if (!theme) return null;
  // A theme that still is its template's changes nothing.
  if (theme.source === 'template' && typeof theme.template_id === 'string' && templateCandidates(deck)[0] === theme.template_id.trim()) return null;
  for (const id of templateCandidates(deck).slice(0, MAX_LOOKUPS)) {
    const base = await fetchTemplateTheme(target, id);
    if (base) return themeMapping(base, themeData(theme), warnings);
  }
  warnings.push('the template the slides were drawn in is not known; the deck theme was not applied');
  return null;
}

// The deck's fonts with the theme's text font added, so the page can load it.
export function fontsWithTheme(fonts, mapping) {
  const font = mapping?.textFont;
  if (!font?.url) return fonts;
  const out = fonts && typeof fonts === 'object' ? { ...fonts } : {};
  if (!Object.keys(out).some((k) => k.toLowerCase() === font.name.toLowerCase())) out[font.name] = font.url;
  return out;
}
