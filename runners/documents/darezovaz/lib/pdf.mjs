// PDFs: the text layer through poppler's pdftotext (with tables laid out as Markdown), and OCR
// of the pages whose text layer is (nearly) empty, rendered by pdftoppm.
import { join } from 'node:path';

import { layoutPageToMarkdown } from './markdown_tables.mjs';
import { ocrImage, tidyOcrText } from './ocr.mjs';
import { mapLimited, runTool, ToolError } from './tools.mjs';

// A page with fewer visible characters than this in its text layer is treated as an image.
const MIN_PAGE_TEXT_CHARS = 16;

async function pdfInfo(file, env) {
  let stdout;
  try {
    ({ stdout } = await runTool('pdfinfo', [file], { env }));
  } catch (err) {
    if (err instanceof ToolError && /Incorrect password/i.test(err.stderr)) {
      throw new Error('The PDF is encrypted with a password; remove the password and upload it again');
    }
    if (err instanceof ToolError && err.stderr) {
      throw new Error(`The file is not a readable PDF: ${firstPopplerError(err.stderr)}`);
    }
    throw err;
  }
  const info = {};
  for (const line of stdout.toString('utf8').split('\n')) {
    const m = /^([A-Za-z ]+):\s*(.*)$/.exec(line);
    if (m) info[m[1].trim()] = m[2].trim();
  }
  const pages = Number.parseInt(info.Pages, 10);
  if (!Number.isFinite(pages) || pages < 0) throw new Error('The file is not a readable PDF: no page count');
  return { pages };
}

function firstPopplerError(stderr) {
  const line = stderr.split('\n').find((l) => /error/i.test(l)) || stderr.trim().split('\n')[0] || '';
  return line.replace(/^(Syntax |Command Line )?Error(\s*\(\d+\))?:\s*/i, '').trim() || 'unreadable';
}

function visibleChars(text) {
  return text.replace(/\s+/g, '').length;
}

export async function readPdf(file, options) {
  const { env, dpi, ocrEnabled, numWorkers, workDir, ocrLanguages } = options;
  const { pages } = await pdfInfo(file, env);
  if (pages === 0) return { text: '', pageCount: 0 };
  const { stdout } = await runTool('pdftotext', ['-layout', '-enc', 'UTF-8', '-eol', 'unix', file, '-'], { env });
  const layers = stdout.toString('utf8').split('\f').slice(0, pages);
  while (layers.length < pages) layers.push('');

  const texts = await mapLimited(layers, numWorkers, async (layer, index) => {
    if (visibleChars(layer) >= MIN_PAGE_TEXT_CHARS || !ocrEnabled) return layoutPageToMarkdown(layer);
    const page = String(index + 1);
    const prefix = join(workDir, `page-${page}`);
    await runTool('pdftoppm', ['-f', page, '-l', page, '-r', String(dpi), '-png', '-singlefile', file, prefix], { env });
    const ocr = tidyOcrText(await ocrImage(`${prefix}.png`, { ...(await ocrLanguages()), env }));
    // An OCR that found nothing still leaves what little the text layer had.
    return ocr || layoutPageToMarkdown(layer);
  });
  return { text: texts.filter((t) => t.trim()).join('\n\n'), pageCount: pages };
}
