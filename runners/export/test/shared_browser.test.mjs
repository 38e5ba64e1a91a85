// The browser the long-lived runner shares between tasks, with Debian's Chromium: the context a
// task is handed (often the spare opened before the task came) is its own, carries nothing of
// the task before it, and is closed once the task is done.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { SharedBrowser } from '../shared_browser.mjs';

function folderWithPage(root, name, html) {
  const dir = fs.mkdtempSync(path.join(root, `${name}-`));
  const file = path.join(dir, 'page.html');
  fs.writeFileSync(file, html);
  return { dir, url: pathToFileURL(file).href };
}

async function waitFor(check, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

describe('a browser shared by tasks', () => {
  let root;
  let shared;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'shared-browser-'));
    shared = new SharedBrowser({ env: { ...process.env, TEMP_DIRECTORY: root }, tasksPerBrowser: 100 });
  });
  after(() => {
    shared.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it('gives each task a fresh context that reads only the folders that task allowed', async () => {
    const first = folderWithPage(root, 'owner-a', '<title>A</title><p>deck of owner A</p>');
    const second = folderWithPage(root, 'owner-b', '<title>B</title><p>deck of owner B</p>');

    const a = shared.lease();
    const viewA = await a.started.launching;
    viewA.allowFolder(first.dir);
    const pageA = await viewA.tab();
    await pageA.goto(first.url, { waitUntil: 'load' });
    assert.equal(await pageA.title(), 'A');
    await viewA.close();
    await a.release();

    // The next task takes the spare readied meanwhile: its checks know nothing of A's folder.
    const b = shared.lease();
    const viewB = await b.started.launching;
    assert.notEqual(viewB.context, viewA.context);
    viewB.allowFolder(second.dir);
    const pageB = await viewB.tab();
    await assert.rejects(pageB.goto(first.url, { waitUntil: 'load' }), /ERR_BLOCKED_BY_CLIENT/);
    assert.deepEqual(viewB.refused, [first.url]);
    await pageB.goto(second.url, { waitUntil: 'load' });
    assert.equal(await pageB.title(), 'B');
    const browser = (await shared.current.launching).browser;
    // A's context is gone from the browser once A was released.
    assert.ok(!browser.browserContexts().includes(viewA.context));
    await viewB.close();
    await b.release();
    assert.ok(await waitFor(() => !browser.browserContexts().includes(viewB.context)));
  });

  it('runs page scripts only for the task that asked for them', async () => {
    const page = folderWithPage(root, 'scripts', '<title>static</title><script>document.title = "ran"</script>');
    const titles = [];
    for (const scripts of [true, false]) {
      const lease = shared.lease();
      const view = await lease.started.launching;
      view.pageScripts = scripts;
      view.allowFolder(page.dir);
      const tab = await view.tab();
      await tab.goto(page.url, { waitUntil: 'load' });
      titles.push(await tab.title());
      await view.close();
      await lease.release();
    }
    assert.deepEqual(titles, ['ran', 'static']);
  });
});
