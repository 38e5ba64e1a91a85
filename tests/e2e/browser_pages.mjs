// Opens pages in Debian's headless Chromium with a session cookie already set, and reports what
// the browser itself saw: the status of each request it made to the server.
//
//   node browser_pages.mjs '{"server": "http://127.0.0.1:8000", "cookie": {"name": ..., "value": ...},
//                            "pages": ["http://127.0.0.1:9000/form", ...]}'
//
// Prints one JSON object: {"<page>": [{"method", "url", "status"}, ...], ...}. Each page runs
// until it sets `document.title` to "done" (or 15 s pass).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'runners', 'export', 'package.json'));
const puppeteer = require('puppeteer-core');

const job = JSON.parse(process.argv[2]);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-browser-test-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE 127.0.0.1'];
// Chromium refuses to run its sandbox as root.
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const browser = await puppeteer.launch({
  executablePath: process.env.QV_TEST_CHROMIUM || '/usr/bin/chromium',
  args,
  userDataDir: profile,
  headless: true,
});
const seen = {};
try {
  const page = await browser.newPage();
  await page.setCookie({ ...job.cookie, url: job.server, httpOnly: true, sameSite: 'Lax' });
  let current = [];
  page.on('response', (response) => {
    const request = response.request();
    if (request.url().startsWith(job.server)) current.push({ method: request.method(), url: request.url(), status: response.status() });
  });
  for (const url of job.pages) {
    current = [];
    seen[url] = current;
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.title === 'done', { timeout: 15000, polling: 50 }).catch(() => {});
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.stdout.write(JSON.stringify(seen));
