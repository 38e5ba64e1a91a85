// A stand-in for the server's presentation API on 127.0.0.1: it serves one deck, the assets
// it names and the themes of templates (`templates`: id -> theme), only to a request that
// carries the session cookie.

import http from 'node:http';

export async function startFakeApi({ deck, assets = {}, templates = {}, cookie = 'session=test' }) {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push({ url: req.url, cookie: req.headers.cookie ?? null });
    if (req.headers.cookie !== cookie) {
      res.writeHead(401, { 'content-type': 'application/json' });
      res.end('{"detail":"Not authenticated"}');
      return;
    }
    if (req.url === `/api/v1/ppt/presentation/${deck.id}`) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(deck));
      return;
    }
    const template = /^\/api\/v1\/ppt\/template\/([^/]+)\/theme$/.exec(req.url);
    if (template && Object.hasOwn(templates, decodeURIComponent(template[1]))) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ template_id: decodeURIComponent(template[1]), theme: templates[decodeURIComponent(template[1])] }));
      return;
    }
    const asset = assets[req.url];
    if (asset) {
      res.writeHead(200, { 'content-type': asset.type });
      res.end(asset.bytes);
      return;
    }
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end('{"detail":"Not Found"}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A deck record as the API answers it, one slide per layout.
export function deckRecord(id, layouts, { notes = [], smart = [] } = {}) {
  const slides = layouts.map((ui, i) => ({ id: `s${i}`, presentation: id, layout_group: 'g', layout: ui.id, index: i, content: {}, html_content: null, speaker_note: notes[i] ?? '', properties: null, ui }));
  smart.forEach((html, k) => slides.push({ id: `smart${k}`, presentation: id, layout_group: 'smart-html', layout: 'smart-html', index: layouts.length + k, content: { title: 'Smart' }, html_content: html, speaker_note: '', properties: null, ui: null }));
  return { id, title: 'Fixture deck', slides, fonts: null, theme: null };
}
