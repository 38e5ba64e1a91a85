// Slide pictures from the printed slides: Chromium prints every slide of a page in one pass,
// and poppler (pdftoppm of Debian's poppler-utils) draws the PDF pages, in several processes at
// once. A screenshot costs Chromium several times what a page costs poppler, and screenshots
// are taken one after another; this costs one print. pdftoppm, not pdftocairo: the cairo
// renderer drops the soft masks Chromium prints icons with, and draws them as filled squares.

import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PictureMemory, encodePngRows, readPpmIntoRows } from './raster_files.js';

export const RASTER_TOOL = 'pdftoppm';

// Long enough for a large deck on a loaded machine; a process past it is ended.
const RASTER_LIMIT_MS = 60000;

function runTool(tool, args) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, { timeout: RASTER_LIMIT_MS, killSignal: 'SIGKILL', maxBuffer: 1 << 20 }, (err, stdout, stderr) => {
      if (!err) return resolve();
      const why = err.code === 'ENOENT' ? 'it is not installed (poppler-utils)' : err.killed ? `it ran past ${RASTER_LIMIT_MS} ms` : String(stderr || err.message).trim().slice(0, 300);
      reject(new Error(`slide pictures could not be made with ${tool}: ${why}`));
    });
  });
}

// Splits pages 1..count into at most `parts` runs of neighbouring pages, as even as may be.
export function pageRanges(count, parts) {
  const n = Math.max(1, Math.min(count, parts));
  const out = [];
  let first = 1;
  for (let k = 0; k < n; k++) {
    const size = Math.floor(count / n) + (k < count % n ? 1 : 0);
    out.push([first, first + size - 1]);
    first += size;
  }
  return out;
}

// Writes page i+1 of `pdfFile` (pages of `pageSize` CSS pixels) to outPaths[i] as a PNG of
// exactly width x height. The resolution is set per axis, so a picture of another shape than
// the page is the page stretched to it, and the picture is cut to the exact size (a resolution
// rounds to whole pixels either way).
export async function rasterisePdf(pdfFile, outPaths, { width, height, pageSize, workDir, parallel = os.availableParallelism() }) {
  const dpiX = (width / pageSize.width) * 96;
  const dpiY = (height / pageSize.height) * 96;
  const ranges = pageRanges(outPaths.length, Math.min(4, parallel));
  await Promise.all(
    ranges.map(async ([first, last], k) => {
      const dir = fs.mkdtempSync(path.join(workDir, `raster-${k}-`));
      // Raw PPM: the PNGs are packed here, faster (see raster_files.js).
      await runTool(RASTER_TOOL, ['-rx', String(dpiX), '-ry', String(dpiY), '-x', '0', '-y', '0', '-W', String(width), '-H', String(height), '-f', String(first), '-l', String(last), pdfFile, path.join(dir, 'p')]);
      // The tool numbers its files with as many digits as the document's page count needs,
      // so within one run they sort in page order.
      const files = fs.readdirSync(dir).filter((f) => f.endsWith('.ppm')).sort();
      if (files.length !== last - first + 1) throw new Error(`slide pictures: ${RASTER_TOOL} wrote ${files.length} of pages ${first}-${last}`);
      // One picture after another in the memory of this run; the runs pack at once.
      const memory = new PictureMemory();
      for (const [i, f] of files.entries()) {
        const picture = readPpmIntoRows(path.join(dir, f), memory);
        if (picture.width !== width || picture.height !== height) throw new Error(`slide pictures: page ${first + i} came out ${picture.width}x${picture.height}, not ${width}x${height}`);
        fs.writeFileSync(outPaths[first - 1 + i], await encodePngRows(picture));
      }
    }),
  );
}
