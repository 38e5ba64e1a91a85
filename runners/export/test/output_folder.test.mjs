// Where an export is written: the folder the server made for the task when it names one (so
// that exports of one title never write one file), which must lie directly in the exports
// folder; the exports folder itself when it names none.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { outputFolder } from '../src/tasks/export.js';

test('an export goes into its task folder, and only a folder directly in the exports folder', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-out-'));
  try {
    const exports = path.join(root, 'exports');
    const own = path.join(exports, '.task-1');
    const deeper = path.join(own, 'inner');
    fs.mkdirSync(deeper, { recursive: true });
    fs.mkdirSync(path.join(root, 'elsewhere'));
    fs.symlinkSync(path.join(root, 'elsewhere'), path.join(exports, 'link'));
    fs.writeFileSync(path.join(exports, 'file'), '');

    assert.equal(outputFolder({}, exports), exports);
    assert.equal(outputFolder({ outputFolder: null }, exports), exports);
    assert.equal(outputFolder({ outputFolder: own }, exports), fs.realpathSync(own));
    assert.equal(outputFolder({ outputFolder: path.join(exports, 'x', '..', '.task-1') }, exports), fs.realpathSync(own));
    for (const bad of [deeper, root, path.join(exports, 'link'), path.join(exports, 'file'), path.join(exports, 'missing'), 7]) {
      assert.throws(() => outputFolder({ outputFolder: bad }, exports), undefined, String(bad));
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
