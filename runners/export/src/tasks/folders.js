// Where tasks write: exports and conversions under the app-data folder, pictures and working
// files under the temp root the server hands over (its owner's subfolder when it has one).

import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function appDataDirectory(env = process.env) {
  const dir = env.APP_DATA_DIRECTORY;
  if (!dir || !dir.trim()) throw new Error('APP_DATA_DIRECTORY is not set');
  return path.resolve(dir.trim());
}

export function tempRoot(env = process.env) {
  const dir = env.TEMP_DIRECTORY && env.TEMP_DIRECTORY.trim() ? env.TEMP_DIRECTORY.trim() : path.join(os.tmpdir(), 'quorvalen');
  fs.mkdirSync(dir, { recursive: true });
  return path.resolve(dir);
}

// A new folder `<parent>/<prefix><random>`, made by this call alone.
export function freshFolder(parent, prefix = '') {
  fs.mkdirSync(parent, { recursive: true });
  for (;;) {
    const dir = path.join(parent, `${prefix}${crypto.randomUUID().replace(/-/g, '')}`);
    try {
      fs.mkdirSync(dir);
      return dir;
    } catch (err) {
      if (err.code !== 'EEXIST') throw err;
    }
  }
}

// A file name from a title: no folder parts, no characters file systems refuse, not empty.
export function fileBaseName(title, fallback = 'presentation') {
  const clean = String(title ?? '')
    .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '')
    .replace(/^\.+/, '')
    .trim()
    .slice(0, 200);
  return clean || fallback;
}

// Working files of one task, removed with everything in them.
export async function withWorkFolder(env, work) {
  const dir = freshFolder(tempRoot(env), 'render-');
  try {
    return await work(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
