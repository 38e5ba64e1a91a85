// 10-slide PPTX export, each run a fresh Node process from start to written file, beside the
// peer: LibreOffice writing the same deck as PPTX from its ODP form (also a fresh process).
// Also times the conversion of that PPTX back to slide layouts. Prints medians and ratios.
//   node bench/export/pptx_bench.mjs [runs=5] [template=general]
//
// The deck is ten distinct layouts of a built-in template (templates/<name>/template.json) as
// they stand, placeholder content included: title, bullets, two columns, picture with text,
// metrics, icon grid, a bar chart with commentary, a table, a timeline infographic and the
// closing slide, with the template's theme fonts. Pictures go in as data URIs of the files
// they name, and the elements the PPTX writer takes as pictures (icons, most infographics) get
// a PNG of their box's size, as the renderer would have drawn them.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const runner = path.join(repo, 'runners/export');
const runs = Number(process.argv[2] || 5);
const templateName = process.argv[3] || 'general';
const LAYOUTS = ['title', 'bullets', 'two_columns', 'image_with_text', 'metrics', 'icon_grid', 'chart_with_commentary', 'table', 'timeline', 'closing'];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-pptx-bench-'));
const profile = path.join(dir, 'lo-profile');

const template = JSON.parse(fs.readFileSync(path.join(repo, 'templates', templateName, 'template.json'), 'utf8'));
const byId = new Map(template.layouts.map((l) => [l.id, l]));
const missing = LAYOUTS.filter((id) => !byId.has(id));
if (missing.length) throw new Error(`template ${templateName} has no layout ${missing.join(', ')}`);

// Every local picture of the layouts as a data URI, the way the export hands them over.
const MIME = { '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.png': 'image/png', '.svg': 'image/svg+xml' };
function inlinePictures(node) {
  if (Array.isArray(node)) return node.map(inlinePictures);
  if (!node || typeof node !== 'object') return node;
  const out = Object.fromEntries(Object.entries(node).map(([k, v]) => [k, inlinePictures(v)]));
  if (out.type === 'image' && typeof out.data === 'string' && out.data.startsWith('/static/')) {
    const file = path.join(repo, out.data);
    out.data = `data:${MIME[path.extname(file).toLowerCase()] || 'application/octet-stream'};base64,${fs.readFileSync(file).toString('base64')}`;
  }
  return out;
}
const deckFile = path.join(dir, 'deck.json');
fs.writeFileSync(deckFile, JSON.stringify({
  width: 1280,
  height: 720,
  title: `${template.name} bench deck`,
  fonts: template.fonts ?? null,
  slides: LAYOUTS.map((id, i) => ({ layout: inlinePictures(byId.get(id)), notes: `Notes of slide ${i + 1}.`, html: null, image: null })),
}));

const deckScript = path.join(dir, 'write.mjs');
fs.writeFileSync(deckScript, `
import fs from 'node:fs';
import { elementsNeedingImages, writePptx } from '${runner}/src/pptx_export/index.js';
import { pathKey, walkLayout } from '${runner}/src/pptx_export/layout_walk.js';
import { pngDataUri } from '${runner}/test/pptx_fixture.mjs';
const deck = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
for (const slide of deck.slides) {
  const wanted = new Set(elementsNeedingImages(slide.layout).map(pathKey));
  slide.elementImages = {};
  for (const item of walkLayout(slide.layout)) {
    const key = pathKey(item.path);
    if (!wanted.has(key)) continue;
    const w = Math.max(1, Math.round(item.box.w)), h = Math.max(1, Math.round(item.box.h));
    slide.elementImages[key] = pngDataUri(w, h, (x, y) => [(x * 7) & 255, (y * 5) & 255, 180]);
  }
}
await writePptx(deck, process.argv[2]);
`);
const convScript = path.join(dir, 'convert.mjs');
fs.writeFileSync(convScript, `
import { convertPptxToJson } from '${runner}/src/pptx_to_json/index.js';
await convertPptxToJson({ pptxPath: process.argv[2], outputDir: process.argv[3] });
`);

const time = (fn) => {
  const t = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t) / 1e6;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const soffice = (...args) => execFileSync('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', ...args], { cwd: dir, stdio: 'ignore' });

const pptx = path.join(dir, 'deck.pptx');
execFileSync('node', [deckScript, pptx, deckFile], { cwd: runner });
soffice('--convert-to', 'odp', '--outdir', dir, pptx); // the peer's input; also warms its profile
const odp = path.join(dir, 'deck.odp');
const peerOut = path.join(dir, 'peer');
fs.mkdirSync(peerOut);

const ours = [];
const peer = [];
const back = [];
for (let i = 0; i < runs; i++) {
  ours.push(time(() => execFileSync('node', [deckScript, path.join(dir, `ours${i}.pptx`), deckFile], { cwd: runner })));
  peer.push(time(() => soffice('--convert-to', 'pptx', '--outdir', peerOut, odp)));
  back.push(time(() => execFileSync('node', [convScript, pptx, path.join(dir, `conv${i}`)], { cwd: runner })));
}
const slideParts = (file) => execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n').filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n)).length;
const o = median(ours);
const p = median(peer);
console.log(`load average ${os.loadavg()[0].toFixed(1)}; template ${templateName}, layouts ${LAYOUTS.join(', ')}`);
console.log(`slides written: ours ${slideParts(pptx)} (${fs.statSync(pptx).size} bytes), peer ${slideParts(path.join(peerOut, 'deck.pptx'))} (${fs.statSync(path.join(peerOut, 'deck.pptx')).size} bytes)`);
console.log(`10-slide PPTX export (writePptx, process start to file): ${o.toFixed(0)} ms`);
console.log(`peer, LibreOffice ODP -> PPTX of the same deck:          ${p.toFixed(0)} ms`);
console.log(`ratio peer / ours: ${(p / o).toFixed(1)}x`);
console.log(`10-slide PPTX -> slide layouts (convertPptxToJson):      ${median(back).toFixed(0)} ms`);
if (process.env.QV_BENCH_KEEP) console.log(`files kept in ${dir}`);
else fs.rmSync(dir, { recursive: true, force: true });
