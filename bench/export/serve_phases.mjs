// Where one PDF export spends its time inside the long-lived runner: `runner.mjs --serve` is
// started as the server starts it, sent one task line at a time, and the step marks of each
// answer are taken apart (each step's own time: its mark less the one before). Runner folders
// given with --runner are measured in turn, run by run, so that both see the same load.
//
//   node bench/export/serve_phases.mjs [--runner DIR]... [--runs 15] [--at-once 8] [--api ORIGIN --deck ID]
//
// Without --api the runner tests' fixture deck (its first ten slides: pictures, formulas,
// charts, tables, infographics) is served by a fake API on 127.0.0.1; with --api and --deck the
// deck of a running server is read (started with DISABLE_AUTH, as the benchmarks start it).
// Prints the median of each step and of the whole task as the runner saw it (line in to
// answer out), the round trip of the task line, and the CPU time the runner and its browser
// used per task (the next task's spare is readied meanwhile, so it is counted too).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const TREE_RUNNER = path.join(REPO, 'runners', 'export');

const { values: args } = parseArgs({
  options: {
    runner: { type: 'string', multiple: true },
    runs: { type: 'string', default: '15' },
    api: { type: 'string' },
    deck: { type: 'string' },
    keep: { type: 'string' },
    'at-once': { type: 'string', default: '0' },
  },
});
const runners = (args.runner?.length ? args.runner : [TREE_RUNNER]).map((r) => path.resolve(r));
const runs = Math.max(1, Number(args.runs) || 15);
const atOnce = Math.max(0, Number(args['at-once']) || 0);

async function deckSource() {
  if (args.api) {
    if (!args.deck) throw new Error('--api needs --deck');
    return { origin: args.api, id: args.deck, cookie: null, close: async () => {} };
  }
  const { fixtureDeck } = await import(path.join(TREE_RUNNER, 'test', 'support', 'fixture_deck.mjs'));
  const { startFakeApi, deckRecord } = await import(path.join(TREE_RUNNER, 'test', 'support', 'fake_api.mjs'));
  const deck = deckRecord('3f2b8c1e-0000-4000-8000-0000000bench', fixtureDeck().slice(0, 10));
  const api = await startFakeApi({ deck, cookie: 'session=bench' });
  return { origin: api.origin, id: deck.id, cookie: 'session=bench', close: api.close };
}

// One long-lived runner: tasks go in as lines, answers come back by id.
function startRunner(dir, work) {
  const appData = path.join(work, 'data');
  const temp = path.join(work, 'temp');
  fs.mkdirSync(appData, { recursive: true });
  fs.mkdirSync(temp, { recursive: true });
  const env = { PATH: process.env.PATH, HOME: process.env.HOME, APP_DATA_DIRECTORY: appData, TEMP_DIRECTORY: temp };
  const child = spawn(process.execPath, [path.join(dir, 'runner.mjs'), '--serve'], { cwd: dir, env, stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  let next = 1;
  return {
    appData,
    cpuMs: () => treeCpuMs(child.pid),
    run(task) {
      const id = next++;
      const folder = fs.mkdtempSync(path.join(temp, 'export-task-'));
      const taskFile = path.join(folder, 'export_task.json');
      fs.writeFileSync(taskFile, JSON.stringify(task));
      const started = performance.now();
      return new Promise((resolve) => {
        waiting.set(id, (answer) => resolve({ ...answer, roundTrip: performance.now() - started, folder }));
        child.stdin.write(`${JSON.stringify({ id, taskFile, env })}\n`);
      });
    },
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', resolve);
        child.stdin.end();
      }),
  };
}

// CPU time of a process and all its descendants (the runner, its browser and renderers), in
// ms: what a task costs the machine, which other work on it inflates less than wall time.
function treeCpuMs(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(name);
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const todo = [String(pid)];
  while (todo.length) {
    const p = todo.pop();
    try {
      for (const t of fs.readdirSync(`/proc/${p}/task`)) total += Number(fs.readFileSync(`/proc/${p}/task/${t}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    } catch {
      // gone meanwhile
    }
    todo.push(...(children.get(p) ?? []));
  }
  return total;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const source = await deckSource();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-serve-phases-'));
const task = {
  type: 'export',
  format: 'pdf',
  title: 'bench',
  url: `http://127.0.0.1/pdf-maker?id=${source.id}`,
  fastapiUrl: source.origin,
  ...(source.cookie ? { cookieHeader: source.cookie } : {}),
};
const sides = runners.map((dir, i) => ({ dir, runner: startRunner(dir, path.join(work, `runner-${i}`)), steps: {}, trips: [] }));
try {
  // Warm-up, not counted: the browser's start and the first renderer.
  for (const side of sides) {
    const a = await side.runner.run(task);
    if (!a.ok) throw new Error(`${side.dir}: ${a.error}`);
  }
  for (let n = 0; n < runs; n++) {
    for (const side of sides) {
      const cpu = side.runner.cpuMs();
      const a = await side.runner.run(task);
      if (!a.ok) throw new Error(`${side.dir}: ${a.error}`);
      side.trips.push(a.roundTrip);
      (side.cpu ??= []).push(side.runner.cpuMs() - cpu);
      let before = 0;
      for (const [name, at] of Object.entries(a.timeline).sort((x, y) => x[1] - y[1])) {
        (side.steps[name] ??= []).push(at - before);
        before = at;
      }
      (side.steps['runner task'] ??= []).push(before);
      fs.rmSync(a.folder, { recursive: true, force: true });
    }
  }
  // Then `atOnce` tasks sent together, a few rounds: the wall time until the last answer.
  for (let round = 0; atOnce && round < 3; round++) {
    for (const side of sides) {
      const started = performance.now();
      const answers = await Promise.all(Array.from({ length: atOnce }, () => side.runner.run(task)));
      (side.together ??= []).push(performance.now() - started);
      for (const a of answers) {
        if (!a.ok) throw new Error(`${side.dir}: ${a.error}`);
        fs.rmSync(a.folder, { recursive: true, force: true });
      }
    }
  }
  if (args.keep) {
    fs.mkdirSync(args.keep, { recursive: true });
    sides.forEach((side, i) => fs.copyFileSync(path.join(side.runner.appData, 'exports', 'bench.pdf'), path.join(args.keep, `runner-${i}.pdf`)));
  }
} finally {
  await Promise.all(sides.map((s) => s.runner.stop()));
  await source.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; median of ${runs} runs, ms`);
const names = [...new Set(sides.flatMap((s) => Object.keys(s.steps)))];
console.log(`| step | ${sides.map((s) => path.relative(REPO, s.dir) || s.dir).join(' | ')} |`);
console.log(`|---|${sides.map(() => '---').join('|')}|`);
for (const name of names) console.log(`| ${name} | ${sides.map((s) => (s.steps[name] ? median(s.steps[name]).toFixed(1) : '')).join(' | ')} |`);
console.log(`| task line to answer | ${sides.map((s) => median(s.trips).toFixed(1)).join(' | ')} |`);
console.log(`| CPU of runner and browser per task | ${sides.map((s) => median(s.cpu).toFixed(1)).join(' | ')} |`);
if (atOnce) console.log(`| ${atOnce} at once, wall (median of 3 rounds) | ${sides.map((s) => median(s.together).toFixed(0)).join(' | ')} |`);
if (process.env.SERVE_PHASES_ALL) for (const s of sides) console.log(path.relative(REPO, s.dir) || s.dir, s.trips.map((t) => t.toFixed(0)).join(' '));
