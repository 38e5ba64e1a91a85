// Running the command-line tools (poppler-utils, Tesseract, ImageMagick): argv only, never a
// shell, so a file name can never become part of a command.
import { spawn } from 'node:child_process';

export class ToolError extends Error {
  constructor(message, { code = null, stderr = '' } = {}) {
    super(message);
    this.code = code;
    this.stderr = stderr;
  }
}

// Runs `program` with `args`; resolves { stdout: Buffer, stderr: string } on exit code 0 and
// rejects with a ToolError naming the program and its last error line otherwise.
export function runTool(program, args, { input = null, env = process.env } = {}) {
  return new Promise((resolve, reject) => {
    let child;
    try {
      child = spawn(program, args, { env, stdio: [input === null ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
    } catch (err) {
      reject(new ToolError(`${program} could not be started: ${err.message}`));
      return;
    }
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', (e) => {
      const missing = e.code === 'ENOENT';
      reject(new ToolError(missing ? `${program} is not installed (not found on PATH)` : `${program} failed: ${e.message}`));
    });
    child.on('close', (code, signal) => {
      const stderr = Buffer.concat(err).toString('utf8');
      if (code === 0) {
        resolve({ stdout: Buffer.concat(out), stderr });
        return;
      }
      const last = stderr.trim().split('\n').filter((l) => l.trim()).pop() || '';
      const how = signal ? `ended by ${signal}` : `exit code ${code}`;
      reject(new ToolError(`${program} failed (${how})${last ? ': ' + last.trim() : ''}`, { code, stderr }));
    });
    if (input !== null) {
      child.stdin.on('error', () => {});
      child.stdin.end(input);
    }
  });
}

// Runs `work` over `items` with at most `limit` at a time; results keep the items' order.
export async function mapLimited(items, limit, work) {
  const results = new Array(items.length);
  let next = 0;
  const lanes = Array.from({ length: Math.max(1, Math.min(limit, items.length)) }, async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index], index);
    }
  });
  await Promise.all(lanes);
  return results;
}
