// What pictures cost a PDF: a 10-slide page whose first three slides carry three photos (one
// 560x420 box, two 280x280, cropped to fill them as the templates do), printed through the
// runner's own page loading and printing, for each kind of picture: large PNG and JPEG, the
// same downscaled to twice the drawn size, the template's placeholder JPEG, and no picture.
//
//   node bench/export/picture_print_bench.mjs [--runs 3] [--fit cover|contain|fill]
//
// Prints the median page load and print time and the PDF's size. The photos are made in the
// browser (smooth colour with noise, so PNG compresses as a photo does).

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const core = path.join(REPO, 'runners', 'export', 'src');
const { Browser } = await import(path.join(core, 'render', 'browser.js'));
const { renderPdf } = await import(path.join(core, 'render', 'pages.js'));
const { slideSection } = await import(path.join(core, 'render', 'slide_html.js'));

const { values: args } = parseArgs({ options: { runs: { type: 'string', default: '3' }, fit: { type: 'string', default: 'cover' } } });
const runs = Math.max(1, Number(args.runs) || 3);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-picture-bench-'));
const browser = await Browser.launch({ singleProcess: false, watchdogMs: 1800000 });
browser.allowFolder(work);
const tab = await browser.tab();

function photo(width, height, type) {
  return tab.evaluate(async (w, h, type) => {
    const c = new OffscreenCanvas(w, h);
    const g = c.getContext('2d');
    const gr = g.createLinearGradient(0, 0, w, h);
    gr.addColorStop(0, '#3a6');
    gr.addColorStop(0.5, '#d84');
    gr.addColorStop(1, '#248');
    g.fillStyle = gr;
    g.fillRect(0, 0, w, h);
    for (let i = 0; i < 400; i++) {
      g.fillStyle = `hsla(${(i * 37) % 360},60%,50%,0.3)`;
      g.beginPath();
      g.arc((i * 7919) % w, (i * 104729) % h, 20 + (i % 90), 0, 7);
      g.fill();
    }
    const d = g.getImageData(0, 0, w, h);
    for (let i = 0; i < d.data.length; i += 4) {
      const n = (Math.random() - 0.5) * 8;
      d.data[i] += n;
      d.data[i + 1] += n;
      d.data[i + 2] += n;
    }
    g.putImageData(d, 0, 0);
    const bytes = new Uint8Array(await (await c.convertToBlob({ type, quality: 0.9 })).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return `data:${type};base64,${btoa(s)}`;
  }, width, height, type);
}

const BOXES = [{ x: 60, y: 120, w: 560, h: 420 }, { x: 660, y: 120, w: 280, h: 280 }, { x: 960, y: 120, w: 280, h: 280 }];
const CASES = [
  ['PNG 2400x1600', await photo(2400, 1600, 'image/png')],
  ['JPEG 2400x1600', await photo(2400, 1600, 'image/jpeg')],
  ['PNG 1120x840 (2x drawn)', await photo(1120, 840, 'image/png')],
  ['JPEG 1120x840 (2x drawn)', await photo(1120, 840, 'image/jpeg')],
  ['placeholder JPEG 1280x720', `data:image/jpeg;base64,${fs.readFileSync(path.join(REPO, 'static', 'images', 'placeholder.jpg')).toString('base64')}`],
  ['no picture', null],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`fit ${args.fit}, ${runs} runs, load average ${os.loadavg()[0].toFixed(1)}`);
console.log('| pictures | data | page load | print | PDF |');
console.log('|---|---|---|---|---|');
for (const [name, uri] of CASES) {
  const sections = Array.from({ length: 10 }, (_, i) =>
    slideSection({ elements: [
      { type: 'text', position: { x: 60, y: 40 }, size: { width: 1000, height: 60 }, text: `Slide ${i + 1}` },
      ...(uri && i < 3 ? BOXES.map((b) => ({ type: 'image', position: { x: b.x, y: b.y }, size: { width: b.w, height: b.h }, data: uri, is_icon: false, fit: args.fit })) : []),
    ] }, { index: i }));
  const load = [];
  const print = [];
  const out = path.join(work, 'slides.pdf');
  for (let r = 0; r < runs; r++) {
    const marks = {};
    let last = performance.now();
    const timeline = { mark: (step) => { const now = performance.now(); marks[step] = now - last; last = now; } };
    await renderPdf(browser, sections, { workDir: fs.mkdtempSync(path.join(work, 'task-')), outPath: out, fontCss: '', title: 'bench', timeline });
    load.push(marks.page_load);
    print.push(marks.print);
  }
  const kib = (n) => `${Math.round(n / 1024).toLocaleString('en')} KiB`;
  console.log(`| ${name} | ${uri ? kib((uri.length * 3) / 4) : '-'} | ${median(load).toFixed(0)} ms | ${median(print).toFixed(0)} ms | ${kib(fs.statSync(out).size)} |`);
}
await browser.close();
fs.rmSync(work, { recursive: true, force: true });
