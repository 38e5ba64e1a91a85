// Stored Smart slide HTML made ready for the page. The server cleaned the fragment when it was
// stored: it keeps only allowed markup and writes every chart script anew from its parsed form,
// so the page draws the fragment as stored and judges nothing again (a second judge here would
// only disagree with the server's, e.g. drop a chart whose labels hold a word it fears). What the
// page itself guarantees stays: its Content-Security-Policy (slide_html.js) and the browser's
// request checks (browser.js) let no script connect, load or open anything. Assets the slide names
// on the deck's API become data URIs, since the page itself may fetch nothing.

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
