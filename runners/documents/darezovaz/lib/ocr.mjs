// OCR of one page image: Tesseract on this machine, or an OCR server when one is given.
import { readFile } from 'node:fs/promises';
import { basename } from 'node:path';

import { runTool } from './tools.mjs';

async function ocrWithServer(pngPath, { ocrServerUrl, languages }) {
  const form = new FormData();
  form.append('file', new Blob([await readFile(pngPath)], { type: 'image/png' }), basename(pngPath));
  form.append('language', languages);
  let response;
  try {
    response = await fetch(ocrServerUrl, { method: 'POST', body: form, signal: AbortSignal.timeout(300000) });
  } catch (err) {
    throw new Error(`OCR server ${ocrServerUrl} could not be reached: ${err.cause?.message || err.message}`);
  }
  const body = await response.text();
  if (!response.ok) throw new Error(`OCR server answered ${response.status}: ${body.slice(0, 200)}`);
  if ((response.headers.get('content-type') || '').includes('json')) {
    const payload = JSON.parse(body);
    if (typeof payload.text !== 'string') throw new Error('OCR server answer has no "text"');
    return payload.text;
  }
  return body;
}

// The page's text; `languages` is the "+"-joined Tesseract form.
export async function ocrImage(pngPath, { languages, tessdataPath = null, ocrServerUrl = null, env }) {
  if (ocrServerUrl) return ocrWithServer(pngPath, { ocrServerUrl, languages });
  const args = [pngPath, '-', '-l', languages, '--psm', '3'];
  if (tessdataPath) args.unshift('--tessdata-dir', tessdataPath);
  // One thread per Tesseract: the pages run in parallel already.
  const { stdout } = await runTool('tesseract', args, { env: { ...env, OMP_THREAD_LIMIT: '1' } });
  return stdout.toString('utf8');
}

// OCR output to Markdown-ready text: form feeds and trailing blanks gone, paragraphs kept.
export function tidyOcrText(text) {
  return text
    .replace(/\f/g, '')
    .split('\n')
    .map((l) => l.replace(/\s+$/, ''))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
