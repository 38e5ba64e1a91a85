// Text of one document as Markdown: PDFs (text layer, tables, OCR of scanned pages), images
// (OCR) and plain-text documents. The kind is told by the file's content, not its name, so a
// file whose extension lies gets a clear message instead of a tool's confusion.
import { open, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { TextDecoder } from 'node:util';

import { chooseLanguages, installedLanguages } from './lib/languages.mjs';
import { ocrImage, tidyOcrText } from './lib/ocr.mjs';
import { readPdf } from './lib/pdf.mjs';
import { runTool } from './lib/tools.mjs';

export { layoutPageToMarkdown } from './lib/markdown_tables.mjs';
export { chooseLanguages } from './lib/languages.mjs';

// Larger images are refused before anything decodes them (a small file can claim billions of
// pixels); the figure is about 9500 x 9500, far above any page scan at 600 dpi.
export const MAX_IMAGE_PIXELS = 89478485;

const IMAGE_SIGNATURES = [
  ['png', (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))],
  ['jpeg', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['gif', (b) => b.subarray(0, 4).toString('latin1') === 'GIF8'],
  ['bmp', (b) => b.subarray(0, 2).toString('latin1') === 'BM'],
  ['tiff', (b) => ['II*\0', 'MM\0*'].includes(b.subarray(0, 4).toString('latin1'))],
  ['webp', (b) => b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP'],
];

async function head(file, length) {
  const handle = await open(file, 'r');
  try {
    const buffer = Buffer.alloc(length);
    const { bytesRead } = await handle.read(buffer, 0, length, 0);
    return buffer.subarray(0, bytesRead);
  } finally {
    await handle.close();
  }
}

function kindOf(bytes) {
  if (bytes.subarray(0, 1024).includes(Buffer.from('%PDF-'))) return 'pdf';
  for (const [kind, test] of IMAGE_SIGNATURES) if (bytes.length >= 12 && test(bytes)) return kind;
  return null;
}

async function imageToPng(file, workDir, env) {
  const { stdout } = await runTool('identify', ['-ping', '-format', '%w %h\n', `${file}[0]`], { env });
  const [width, height] = stdout.toString('utf8').trim().split(/\s+/).map(Number);
  if (!(width > 0 && height > 0)) throw new Error('The image could not be read');
  if (width * height > MAX_IMAGE_PIXELS) {
    throw new Error(`The image is too large to read (${width} x ${height} pixels; at most ${MAX_IMAGE_PIXELS} pixels)`);
  }
  const png = join(workDir, 'image.png');
  await runTool('convert', [`${file}[0]`, '-auto-orient', '-background', 'white', '-alpha', 'remove', '-alpha', 'off', `png:${png}`], { env });
  return png;
}

async function pngSize(file) {
  const bytes = await head(file, 24);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function readImage(file, kind, options) {
  if (!options.ocrEnabled) return { text: '', pageCount: 1 };
  let png = file;
  if (kind === 'png') {
    const { width, height } = await pngSize(file);
    if (width * height > MAX_IMAGE_PIXELS) {
      throw new Error(`The image is too large to read (${width} x ${height} pixels; at most ${MAX_IMAGE_PIXELS} pixels)`);
    }
  } else {
    png = await imageToPng(file, options.workDir, options.env);
  }
  return { text: tidyOcrText(await ocrImage(png, { ...(await options.ocrLanguages()), env: options.env })), pageCount: 1 };
}

async function readPlainText(file, extension) {
  const bytes = await readFile(file);
  if (bytes.includes(0)) throw new Error(`Unsupported document type${extension ? ` (${extension})` : ''}: the file is neither a PDF, an image nor text`);
  const text = new TextDecoder('utf-8', { fatal: false, ignoreBOM: false }).decode(bytes);
  return { text, pageCount: 1 };
}

// options: ocrEnabled, ocrLanguage, dpi, numWorkers, ocrServerUrl, tessdataPath, env.
// Resolves { text, pageCount, notes }; rejects with an Error whose message is for the uploader.
export async function parseDocument(file, options = {}) {
  const env = options.env || process.env;
  const extension = extname(file).toLowerCase();
  const bytes = await head(file, 1024);
  if (bytes.length === 0) throw new Error('The file is empty');
  const kind = kindOf(bytes);
  if (extension === '.pdf' && kind !== 'pdf') throw new Error('The file is not a PDF: its content does not match the .pdf extension');

  const workDir = await mkdtemp(join(tmpdir(), 'darezovaz-'));
  try {
    const settings = {
      env,
      workDir,
      ocrEnabled: options.ocrEnabled !== false,
      dpi: options.dpi || 150,
      numWorkers: Math.max(1, options.numWorkers || 1),
    };
    const notes = [];
    // Tesseract is asked for its languages only once a page needs OCR, so text PDFs read
    // without it.
    let ocrSetup = null;
    settings.ocrLanguages = () => {
      ocrSetup ??= (async () => {
        if (options.ocrServerUrl) return { languages: options.ocrLanguage || 'eng', ocrServerUrl: options.ocrServerUrl };
        const installed = await installedLanguages({ tessdataPath: options.tessdataPath, env });
        const chosen = chooseLanguages(options.ocrLanguage || 'eng', installed);
        notes.push(...chosen.notes);
        return { languages: chosen.languages, tessdataPath: options.tessdataPath };
      })();
      return ocrSetup;
    };
    let result;
    if (kind === 'pdf') result = await readPdf(file, settings);
    else if (kind) result = await readImage(file, kind, settings);
    else result = await readPlainText(file, extension);
    return { ...result, notes };
  } finally {
    await rm(workDir, { recursive: true, force: true });
  }
}
