// Stored Smart slide HTML made ready for the page. The server sanitised it when it was stored,
// but the fragment is the user's (and the model's) text and the page runs its chart scripts,
// so the same rules are applied again here: only inline scripts that create a chart and touch
// nothing outside the page stay, event handlers and "javascript:" links go, and the tags that
// could load or submit anything are dropped. Assets the slide names on the deck's API become
// data URIs, since the page itself may fetch nothing.

const DROPPED_TAGS = /<\/?(?:html|head|body|style|link|meta|base|iframe|object|embed|form)\b[^>]*>/gi;
const SCRIPT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const CREATES_CHART = /new\s+(?:window\.)?Chart\s*\(/;
const FORBIDDEN_IN_SCRIPT = [
  /\b(?:fetch|XMLHttpRequest|WebSocket|EventSource|eval)\s*\(/i,
  /\bimport\s*\(/i,
  /\bwindow\s*\.\s*(?:parent|top|opener|localStorage|sessionStorage)\b/i,
  /\b(?:parent|top|opener|localStorage|sessionStorage)\s*[.[]/i,
  /\b(?:document|window)\s*\.\s*(?:cookie|location)\b/i,
  /\bnavigator\s*\.\s*sendBeacon\b/i,
  /\bwindow\s*\.\s*open\s*\(/i,
  /\b(?:new\s+)?Function\s*\(/,
];
const EVENT_HANDLER = /\s+on[a-z]+\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;
const SCRIPT_URL = /\s+(?:href|src|xlink:href|action|formaction)\s*=\s*(["'])\s*(?:javascript|vbscript):[\s\S]*?\1/gi;

// Whether an inline script may run in the page: it draws a chart and does nothing else the
// page could use to reach beyond itself.
export function chartScriptAllowed(attributes, body) {
  if (/\bsrc\s*=/i.test(attributes)) return false;
  if (!CREATES_CHART.test(body)) return false;
  return !FORBIDDEN_IN_SCRIPT.some((re) => re.test(body));
}

export function sanitizeSmartHtml(html) {
  let out = String(html ?? '').replace(/\u0000/g, '').trim();
  out = out.replace(/^\s*```\s*(?:html)?\s*/i, '').replace(/\s*```\s*$/, '');
  // The scripts that stay are set aside while the markup around them is cleaned, so that the
  // attribute rules never touch their code.
  const kept = [];
  out = out.replace(SCRIPT, (whole, attrs, body) => {
    if (!chartScriptAllowed(attrs, body)) return '';
    kept.push(body);
    return `\u0000${kept.length - 1}\u0000`;
  });
  // A script tag left without its end would swallow the rest of the slide.
  out = out.replace(/<\/?script\b[^>]*>/gi, '');
  out = out.replace(DROPPED_TAGS, '');
  out = out.replace(EVENT_HANDLER, '');
  out = out.replace(SCRIPT_URL, '');
  return out.replace(/\u0000(\d+)\u0000/g, (m, i) => `<script>${kept[Number(i)]}</script>`);
}

// Every asset reference of a fragment: src and poster attributes, srcset candidates, and url()
// in inline styles. The page can load nothing but data: URIs and its own folder.
const SRC_ATTR = /(\s(?:src|poster)\s*=\s*)(["'])([^"']*)\2/gi;
const SVG_IMAGE_HREF = /(<(?:image|feImage)\b[^>]*?\s(?:xlink:)?href\s*=\s*)(["'])([^"']*)\2/gi;
const SRCSET_ATTR = /(\ssrcset\s*=\s*)(["'])([^"']*)\2/gi;
const CSS_URL = /url\(\s*(&quot;|["']?)([^"')]*?)\1\s*\)/gi;

function unescapeAttr(v) {
  return v.replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&#39;/g, "'");
}

function isFetchable(url) {
  return /^https?:\/\//i.test(url) || (url.startsWith('/') && !url.startsWith('//'));
}

// Returns the fragment with every fetchable asset reference that `resolve(url)` turns into a
// data URI replaced by it; references that cannot be read are emptied, so the page shows the
// element without its picture rather than waiting for a request that is refused.
export async function inlineSmartAssets(html, resolve) {
  const urls = new Set();
  const collect = (raw) => {
    const u = unescapeAttr(raw.trim());
    if (isFetchable(u)) urls.add(u);
  };
  for (const re of [SRC_ATTR, SVG_IMAGE_HREF]) for (const m of html.matchAll(re)) collect(m[3]);
  for (const m of html.matchAll(SRCSET_ATTR)) for (const part of m[3].split(',')) collect(part.trim().split(/\s+/)[0] || '');
  for (const m of html.matchAll(CSS_URL)) collect(m[2]);
  const resolved = new Map();
  await Promise.all(
    [...urls].map(async (u) => {
      const uri = await Promise.resolve(resolve(u)).catch(() => null);
      resolved.set(u, typeof uri === 'string' && uri.startsWith('data:') ? uri : '');
    }),
  );
  const swap = (raw) => {
    const u = unescapeAttr(raw.trim());
    return resolved.has(u) ? resolved.get(u) : raw;
  };
  const swapAttr = (whole, lead, q, v) => (resolved.has(unescapeAttr(v.trim())) ? `${lead}${q}${swap(v)}${q}` : whole);
  return html
    .replace(SRC_ATTR, swapAttr)
    .replace(SVG_IMAGE_HREF, swapAttr)
    .replace(SRCSET_ATTR, (whole, lead, q, v) => {
      const parts = v.split(',').map((part) => {
        const [u, ...rest] = part.trim().split(/\s+/);
        const got = swap(u || '');
        return got ? [got, ...rest].join(' ') : '';
      });
      return `${lead}${q}${parts.filter(Boolean).join(', ')}${q}`;
    })
    .replace(CSS_URL, (whole, q, v) => (resolved.has(unescapeAttr(v.trim())) ? `url(${q}${swap(v)}${q})` : whole));
}

// The class tokens a fragment uses: the utility-class compiler makes rules for these alone.
export function classTokens(htmlList) {
  const tokens = new Set();
  for (const html of htmlList) {
    for (const m of String(html).matchAll(/\sclass\s*=\s*(?:"([^"]*)"|'([^']*)')/gi)) {
      for (const t of unescapeAttr(m[1] ?? m[2] ?? '').split(/\s+/)) if (t) tokens.add(t);
    }
  }
  return [...tokens];
}
