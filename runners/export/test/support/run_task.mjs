// Runs runner.mjs on a task as the server does: a task file in a fresh folder, the runner folder
// as working directory, and the response read back.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const RUNNER_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function tempTree(prefix = 'qv-runner-test-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dirs = { root, appData: path.join(root, 'data'), temp: path.join(root, 'temp') };
  fs.mkdirSync(dirs.appData, { recursive: true });
  fs.mkdirSync(dirs.temp, { recursive: true });
  return dirs;
}

// Asynchronous, so that a fake API served by the test process keeps answering meanwhile.
export function runTaskFile(task, dirs, env = {}) {
  const taskDir = fs.mkdtempSync(path.join(dirs.temp, 'export-task-'));
  const taskFile = path.join(taskDir, 'export_task.json');
  fs.writeFileSync(taskFile, JSON.stringify(task));
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(RUNNER_DIR, 'runner.mjs'), taskFile], {
      cwd: RUNNER_DIR,
      env: { PATH: process.env.PATH, HOME: process.env.HOME, APP_DATA_DIRECTORY: dirs.appData, TEMP_DIRECTORY: dirs.temp, ...env },
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status) => {
      const responseFile = path.join(taskDir, 'export_task.response.json');
      const response = fs.existsSync(responseFile) ? JSON.parse(fs.readFileSync(responseFile, 'utf8')) : null;
      resolve({ status, stdout, stderr, response });
    });
  });
}

// Chromium processes whose command line names `marker` (a test's own temp folder).
export function browsersUsing(marker) {
  const out = spawnSync('pgrep', ['-f', marker], { encoding: 'utf8' });
  return out.stdout.split('\n').filter(Boolean);
}
