// 10-slide PPTX export, each run a fresh Node process from start to written file, beside the
// peer: LibreOffice writing the same deck as PPTX from its ODP form (also a fresh process).
// Also times the conversion of that PPTX back to slide layouts. Prints medians and ratios.
//   node bench/export/pptx_bench.mjs [runs=5]

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const runner = path.resolve(here, '../../runners/export');
const runs = Number(process.argv[2] || 5);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-pptx-bench-'));
const profile = path.join(dir, 'lo-profile');

const deckScript = path.join(dir, 'write.mjs');
fs.writeFileSync(deckScript, `
import { writePptx } from '${runner}/src/pptx_export/index.js';
import { fixtureDeck } from '${runner}/test/pptx_fixture.mjs';
const base = fixtureDeck();
const slides = Array.from({ length: 10 }, (_, i) => base.slides[i % 2]);
await writePptx({ ...base, slides }, process.argv[2]);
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
execFileSync('node', [deckScript, pptx], { cwd: runner });
soffice('--convert-to', 'odp', '--outdir', dir, pptx); // the peer's input; also warms its profile
const odp = path.join(dir, 'deck.odp');
const peerOut = path.join(dir, 'peer');
fs.mkdirSync(peerOut);

const ours = [];
const peer = [];
const back = [];
for (let i = 0; i < runs; i++) {
  ours.push(time(() => execFileSync('node', [deckScript, path.join(dir, `ours${i}.pptx`)], { cwd: runner })));
  peer.push(time(() => soffice('--convert-to', 'pptx', '--outdir', peerOut, odp)));
  back.push(time(() => execFileSync('node', [convScript, pptx, path.join(dir, `conv${i}`)], { cwd: runner })));
}
const o = median(ours);
const p = median(peer);
console.log(`10-slide PPTX export (writePptx, process start to file): ${o.toFixed(0)} ms`);
console.log(`peer, LibreOffice ODP -> PPTX of the same deck:          ${p.toFixed(0)} ms`);
console.log(`ratio peer / ours: ${(p / o).toFixed(1)}x`);
console.log(`10-slide PPTX -> slide layouts (convertPptxToJson):      ${median(back).toFixed(0)} ms`);
fs.rmSync(dir, { recursive: true, force: true });
