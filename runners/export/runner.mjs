// The export runner: `node runner.mjs <task file>`, or `node runner.mjs --serve` for the
// long-lived form that takes many tasks over standard input (serve.mjs). Reads one JSON task, runs it and writes
// export_task.response.json beside the task file; exits 0 on success, else 1 (3 for input it
// refuses to read) with the reason on standard error. Whatever happens, the process ends: a task that outlives its own
// limit is stopped here, and the browser goes with it.

import fs from 'node:fs';
import path from 'node:path';
import { startBrowser } from './src/render/browser.js';

const OWN_LIMIT_MS = Number(process.env.QUORVALEN_RUNNER_LIMIT_MS) || 280000;

// Tasks that draw pages. Their browser is started before the rest of the runner is loaded: the
// two take about as long, on cores of their own, and meet only when the first page is drawn.
function drawsPages(task) {
  if (task?.type === 'json-to-images') return true;
  return task?.type === 'export' && (task.format === 'pdf' || task.format === 'pptx');
}

async function main() {
  const taskFile = process.argv[2];
  if (taskFile === '--serve') {
    const { serve } = await import('./serve.mjs');
    return serve();
  }
  if (!taskFile) throw new Error('usage: node runner.mjs <task file>');
  let task;
  try {
    task = JSON.parse(fs.readFileSync(taskFile, 'utf8'));
  } catch (err) {
    throw new Error(`cannot read the task file: ${err.message}`);
  }
  const started = Date.now();
  // Should the task fail before it draws, exiting ends this browser (see Browser.launch).
  const browser = drawsPages(task) ? startBrowser({ env: process.env }) : undefined;
  const { runTask } = await import('@quorvalen/export-core');
  const response = await runTask(task, {
    browser,
    log: (report) => {
      for (const o of report?.overflow ?? []) process.stderr.write(`text does not fit: slide ${o.slide + 1} ${o.path} needs ${o.content.width}x${o.content.height} in ${o.box.width}x${o.box.height}\n`);
      for (const w of report?.warnings ?? []) process.stderr.write(`warning: ${w}\n`);
    },
  });
  const responseFile = path.join(path.dirname(taskFile), 'export_task.response.json');
  fs.writeFileSync(responseFile, JSON.stringify(response));
  process.stdout.write(`${task.type} done in ${Date.now() - started} ms\n`);
}

// A stop asked for from outside ends the task; the exit handlers end the browser.
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    process.stderr.write(`export task stopped by ${signal}\n`);
    process.exit(1);
  });
}

// The long-lived form bounds each task by itself instead.
if (process.argv[2] !== '--serve') {
  const limit = setTimeout(() => {
    process.stderr.write(`export task stopped after ${OWN_LIMIT_MS} ms\n`);
    process.exit(1);
  }, OWN_LIMIT_MS);
  limit.unref();
}

// Exit code 3: the task's input was refused as unreadable (a damaged or hostile package), which
// the server answers as the client's fault; 1: the task failed.
const INPUT_REFUSED = 3;

main().then(
  () => {
    if (process.argv[2] !== '--serve') process.exit(0);
  },
  (err) => {
    process.stderr.write(`${err && err.message ? err.message : String(err)}\n`);
    process.exit(err?.name === 'PackageError' ? INPUT_REFUSED : 1);
  },
);
