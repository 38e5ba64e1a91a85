#!/usr/bin/env node
// Document-extraction runner: one document in, its Markdown text out.
//
//   node darezovaz_runner.mjs --file PATH [--ocr-enabled true|false] [--ocr-language CODE]
//        [--dpi N] [--num-workers N] [--ocr-server-url URL] [--tessdata-path DIR]
//        [--output-format plain|json]
//
// plain: the text on standard output, exit code 0; on failure a message on standard error and
// exit code 1. json: one line {"ok", "text", "filePath", "pageCount"} (or {"ok": false, "error"})
// as the last line of standard output. A wrong command line exits with 2 in either form.
import { realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { parseDocument } from '@llamaindex/darezovaz';

const OPTIONS = {
  '--file': 'file',
  '--ocr-enabled': 'ocrEnabled',
  '--ocr-language': 'ocrLanguage',
  '--dpi': 'dpi',
  '--num-workers': 'numWorkers',
  '--ocr-server-url': 'ocrServerUrl',
  '--tessdata-path': 'tessdataPath',
  '--output-format': 'outputFormat',
};

class UsageError extends Error {}

export function parseArguments(argv) {
  const args = { ocrEnabled: 'true', ocrLanguage: 'eng', dpi: '150', numWorkers: '1', outputFormat: 'plain' };
  for (let i = 0; i < argv.length; i += 2) {
    const key = OPTIONS[argv[i]];
    if (!key) throw new UsageError(`unknown option ${argv[i]}`);
    if (i + 1 >= argv.length) throw new UsageError(`${argv[i]} needs a value`);
    args[key] = argv[i + 1];
  }
  if (!args.file) throw new UsageError('--file is required');
  if (!['true', 'false'].includes(args.ocrEnabled)) throw new UsageError('--ocr-enabled takes true or false');
  if (!['plain', 'json'].includes(args.outputFormat)) throw new UsageError('--output-format takes plain or json');
  const dpi = Number(args.dpi);
  const workers = Number(args.numWorkers);
  if (!Number.isInteger(dpi) || dpi < 36 || dpi > 1200) throw new UsageError('--dpi takes an integer from 36 to 1200');
  if (!Number.isInteger(workers) || workers < 1 || workers > 64) throw new UsageError('--num-workers takes an integer from 1 to 64');
  return {
    file: args.file,
    json: args.outputFormat === 'json',
    options: {
      ocrEnabled: args.ocrEnabled === 'true',
      ocrLanguage: args.ocrLanguage,
      dpi,
      numWorkers: workers,
      ocrServerUrl: args.ocrServerUrl || null,
      tessdataPath: args.tessdataPath || null,
    },
  };
}

function writeOut(text) {
  return new Promise((resolve) => process.stdout.write(text, () => resolve()));
}

async function main(argv) {
  let call;
  try {
    call = parseArguments(argv);
  } catch (err) {
    const json = argv.includes('json');
    if (json) await writeOut(JSON.stringify({ ok: false, error: `Usage: ${err.message}` }) + '\n');
    process.stderr.write(`Usage: ${err.message}\n`);
    return 2;
  }
  try {
    const result = await parseDocument(call.file, call.options);
    for (const note of result.notes) process.stderr.write(`note: ${note}\n`);
    if (call.json) {
      await writeOut(JSON.stringify({ ok: true, text: result.text, filePath: call.file, pageCount: result.pageCount }) + '\n');
    } else {
      await writeOut(result.text);
    }
    return 0;
  } catch (err) {
    const message = err && err.message ? err.message : String(err);
    if (call.json) await writeOut(JSON.stringify({ ok: false, error: message, filePath: call.file }) + '\n');
    process.stderr.write(`${message}\n`);
    return 1;
  }
}

if (realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
