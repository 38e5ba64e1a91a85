// Starts and ends the headless Chromium that draws every page. The browser is Debian's own
// (never a downloaded build), runs on a fresh profile folder that is removed afterwards, makes
// no DNS lookup and fetches nothing but local files and data: URIs. A watchdog ends it by its
// process id when a page hangs, so a bad deck can never leave a browser behind.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Debian's headless build of Chromium starts in about half the time of the full browser and
// draws the same; the full browser serves where only it is installed.
const EXECUTABLE_CANDIDATES = ['/usr/lib/chromium/chromium-headless-shell', '/usr/bin/chromium'];

// Without the resolver rule Chromium still resolves names (even offline, even with every
// request refused), which would leak the hosts a deck names.
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
  '--font-render-hinting=none',
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost',
];

export function chromiumExecutable(env = process.env) {
  const named = env.PUPPETEER_EXECUTABLE_PATH;
  if (named && named.trim()) return named.trim();
  return EXECUTABLE_CANDIDATES.find((file) => fs.existsSync(file)) || EXECUTABLE_CANDIDATES[1];
}

function isInside(file, folder) {
  const rel = path.relative(folder, file);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// A file: URL is let through only when it names a file inside one of the allowed folders (the
// page's own folder and the font folders of the task); everything else is refused.
export function requestAllowed(url, allowedFolders) {
  if (url.startsWith('data:')) return true;
  if (!url.startsWith('file:')) return false;
  let file;
  try {
    file = decodeURIComponent(new URL(url).pathname);
  } catch {
    return false;
  }
  return allowedFolders.some((folder) => isInside(path.resolve(file), folder));
}

export class Browser {
  // Launches Chromium; `watchdogMs` bounds the browser's whole life.
  // `pageScripts`: whether the page's own scripts run. Slides need none (the renderer measures
  // through the DevTools protocol, which works regardless), so stored HTML can run nothing.
  static async launch({ env = process.env, watchdogMs = 240000, tmpRoot, pageScripts = false } = {}) {
    const root = tmpRoot || env.PUPPETEER_TMP_DIR || env.TEMP_DIRECTORY || os.tmpdir();
    fs.mkdirSync(root, { recursive: true });
    const profile = fs.mkdtempSync(path.join(root, 'chromium-profile-'));
    let browser;
    try {
      // Loaded here: tasks that draw nothing (PPTX reading) do not pay for it.
      const { default: puppeteer } = await import('puppeteer-core');
      browser = await puppeteer.launch({
        executablePath: chromiumExecutable(env),
        headless: chromiumExecutable(env).includes('headless-shell') ? 'shell' : true,
        userDataDir: profile,
        args: CHROMIUM_FLAGS,
        // Over a pipe, Chromium ends by itself when the runner dies, even by SIGKILL: the pipe
        // closes with the process, whereas a socket would leave the browser running.
        pipe: true,
        protocolTimeout: 30000,
        timeout: 30000,
        // Chromium inherits only what it needs; no proxy or key of the server reaches it.
        env: { HOME: profile, PATH: env.PATH || '/usr/bin:/bin', FONTCONFIG_PATH: env.FONTCONFIG_PATH || '' },
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
      });
    } catch (err) {
      fs.rmSync(profile, { recursive: true, force: true });
      throw new Error(`Chromium could not be started (${chromiumExecutable(env)}): ${err.message}`);
    }
    return new Browser(browser, profile, watchdogMs, pageScripts);
  }

  constructor(browser, profile, watchdogMs, pageScripts = false) {
    this.pageScripts = pageScripts;
    this.browser = browser;
    this.profile = profile;
    this.pid = browser.process()?.pid;
    this.allowedFolders = [];
    this.page = null;
    this.watchdog = setTimeout(() => this.kill(), watchdogMs);
    this.watchdog.unref();
    // Exiting for any reason (an exception, a signal from the server's time limit) ends the
    // browser too.
    this.onExit = () => this.kill();
    process.on('exit', this.onExit);
  }

  allowFolder(folder) {
    this.allowedFolders.push(path.resolve(folder));
  }

  // The one tab every slide is drawn in, one after another (several tabs at once hang in
  // screenshots). Requests are checked here, in the browser, before they are made.
  async tab() {
    if (this.page) return this.page;
    // The tab Chromium opened at start already has its renderer process; a new one would
    // start another.
    const page = (await this.browser.pages())[0] ?? (await this.browser.newPage());
    await page.setJavaScriptEnabled(this.pageScripts);
    page.setDefaultTimeout(30000);
    page.setDefaultNavigationTimeout(30000);
    await page.setRequestInterception(true);
    this.refused = [];
    page.on('request', (req) => {
      if (requestAllowed(req.url(), this.allowedFolders)) req.continue().catch(() => {});
      else {
        this.refused.push(req.url());
        req.abort('blockedbyclient').catch(() => {});
      }
    });
    this.page = page;
    return page;
  }

  // Chromium runs in a process group of its own (renderers, zygote, utility processes), so the
  // whole group is ended; only while the browser's own process has not been reaped, so that a
  // reused id is never hit.
  kill() {
    const proc = this.browser.process();
    if (this.pid && proc && proc.exitCode === null && proc.signalCode === null) {
      for (const target of [-this.pid, this.pid]) {
        try {
          process.kill(target, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    }
    this.removeProfile();
  }

  removeProfile() {
    try {
      fs.rmSync(this.profile, { recursive: true, force: true });
    } catch {
      // a still-running browser may hold files; the kill above ends it first
    }
  }

  // Everything the task wanted is written by now and the profile is thrown away, so the
  // browser is ended at once rather than asked to shut down tidily.
  async close() {
    clearTimeout(this.watchdog);
    process.off('exit', this.onExit);
    const proc = this.browser.process();
    const exited = proc && proc.exitCode === null && proc.signalCode === null ? new Promise((resolve) => proc.once('exit', resolve)) : Promise.resolve();
    await this.browser.disconnect().catch(() => {});
    this.kill();
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000).unref())]);
    this.removeProfile();
  }
}

// Runs `work(browser)` with a browser that is always ended afterwards.
export async function withBrowser(options, work) {
  const browser = await Browser.launch(options);
  try {
    return await work(browser);
  } finally {
    await browser.close();
  }
}
