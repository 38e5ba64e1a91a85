// The export runner as a long-lived process: `node runner.mjs --serve`. The server starts it
// once and sends one JSON line per task on standard input:
//   {"id": <number>, "taskFile": <path>, "env": {<the task's environment>}}
// The task file and its response file are those of a one-task run (export_task.response.json
// beside the task file). Each task is answered with one line on standard output, in the order
// the tasks end, not the order they came:
//   {"id": <number>, "ok": true, "timeline": {<step>: <ms since the line came>}} or
//   {"id": <number>, "ok": false, "error": <text>}, with "inputRefused": true when the task's
//   input was refused as unreadable (a damaged package). The timeline is for the server's log.
// Standard output carries nothing else; the tasks' reports go to standard error.
//
// Tasks run at once, side by side; the server sends at most as many at once as it has cores.
// They share one headless Chromium, each in a browser context of its own (its own cookies, storage and cache, its own tab and request checks), which is
// closed when the task ends. The browser is started anew when it dies, when a task hangs in it,
// and after it has served TASKS_PER_BROWSER tasks (a long-lived renderer grows). The process
// ends when its standard input closes: the server stopped or died, and the browser goes with it.
// Once no task is left, the heap the tasks grew is given back (idle_collector.mjs).

import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { SharedBrowser } from './shared_browser.mjs';
import { idleCollector } from './idle_collector.mjs';
import { timeline } from './src/tasks/timeline.js';

const TASK_LIMIT_MS = Number(process.env.QUORVALEN_RUNNER_LIMIT_MS) || 280000;
const TASKS_PER_BROWSER = Number(process.env.QUORVALEN_RUNNER_TASKS_PER_BROWSER) || 100;

function drawsPages(task) {
  if (task?.type === 'json-to-images') return true;
  return task?.type === 'export' && (task.format === 'pdf' || task.format === 'pptx');
}

function answer(line) {
  process.stdout.write(`${JSON.stringify(line)}\n`);
}

function report(id) {
  return (r) => {
    for (const o of r?.overflow ?? []) process.stderr.write(`[task ${id}] text does not fit: slide ${o.slide + 1} ${o.path} needs ${o.content.width}x${o.content.height} in ${o.box.width}x${o.box.height}\n`);
    for (const w of r?.warnings ?? []) process.stderr.write(`[task ${id}] warning: ${w}\n`);
  };
}

// One task within its limit. A task past its limit is answered at once; its browser is then
// thrown away, since a page that does not end may hold the whole single-process browser.
async function runOne(shared, runTask, message, steps) {
  const { id, taskFile } = message;
  const env = message.env && typeof message.env === 'object' ? message.env : process.env;
  const task = JSON.parse(fs.readFileSync(taskFile, 'utf8'));
  steps.mark('task_read');
  const lease = drawsPages(task) ? shared.lease() : null;
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`export task stopped after ${TASK_LIMIT_MS} ms`)), TASK_LIMIT_MS);
  });
  try {
    const response = await Promise.race([runTask(task, { env, browser: lease?.started, log: report(id), timeline: steps }), limit]);
    fs.writeFileSync(path.join(path.dirname(taskFile), 'export_task.response.json'), JSON.stringify(response));
    steps.mark('answered');
  } catch (err) {
    if (lease && err.message.startsWith('export task stopped after')) lease.hung();
    throw err;
  } finally {
    clearTimeout(timer);
    // The task's context closes after its answer: the answer waits for nothing of the browser.
    if (lease) lease.release().catch(() => {});
  }
}

export async function serve() {
  const shared = new SharedBrowser({ env: process.env, tasksPerBrowser: TASKS_PER_BROWSER });
  const { runTask } = await import('@quorvalen/export-core');
  const collector = idleCollector();
  const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  input.on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      process.stderr.write('unreadable task line\n');
      return;
    }
    const started = Date.now();
    const steps = timeline();
    collector.started();
    runOne(shared, runTask, message, steps).finally(() => collector.ended()).then(
      () => {
        process.stderr.write(`[task ${message.id}] done in ${Date.now() - started} ms\n`);
        answer({ id: message.id, ok: true, timeline: steps.marks() });
      },
      (err) =>
        answer({
          id: message.id,
          ok: false,
          error: err && err.message ? err.message : String(err),
          ...(err?.name === 'PackageError' ? { inputRefused: true } : {}),
        }),
    );
  });
  // The server is gone: nothing more will come, and nobody reads what is still under way.
  input.on('close', () => {
    shared.close();
    process.exit(0);
  });
}
