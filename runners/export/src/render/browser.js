// Starts and ends the headless Chromium that draws every page. The browser is Debian's own
// (never a downloaded build), runs on a fresh profile folder that is removed afterwards, makes
// no DNS lookup and fetches nothing but local files and data: URIs. A watchdog ends it by its
// process id when a page hangs, so a bad deck can never leave a browser behind.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { checkRequests } from './request_checks.js';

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

// What the browser needs on top of the flags above to draw pages as a test browser would: no
// scrollbars in pictures, colours in sRGB, no throttling of a page nobody looks at, and the
// DevTools protocol over the pipe this runner holds.
const DRAWING_FLAGS = [
  '--hide-scrollbars',
  '--mute-audio',
  '--force-color-profile=srgb',
  '--export-tagged-pdf',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
  '--disable-breakpad',
  '--disable-crash-reporter',
  '--disable-default-apps',
  '--disable-extensions',
  '--disable-hang-monitor',
  '--disable-ipc-flooding-protection',
  '--disable-features=Translate,MediaRouter,OptimizationHints,AcceptCHFrame',
  '--enable-automation',
  '--password-store=basic',
  '--use-mock-keychain',
  '--remote-debugging-pipe',
  // One process draws everything: no zygote, renderer or GPU process to start, and no process
  // swap when the page loads. This halves the time from launch to the first written page, and
  // a renderer that crashes takes the browser with it, which the task reports as a failure.
  '--single-process',
  '--no-zygote',
  // Pages are drawn by Skia in software whatever the GPU settings; without these the browser
  // still probes for graphics devices and loads the Vulkan and SwiftShader drivers at start.
  '--use-gl=disabled',
  '--disable-software-rasterizer',
  // An off-the-record profile keeps its stores in memory: a fresh profile folder otherwise gets
  // some seventy databases and caches written at start and deleted at the end.
  '--incognito',
];

export class Browser {
  // Launches Chromium; `watchdogMs` bounds the browser's whole life.
  // `pageScripts`: whether the page's own scripts run. Slides drawn from trees need none (the
  // renderer measures through the DevTools protocol, which works regardless); only the chart
  // scripts of Smart slides run, in a page that may connect nowhere.
  //
  // The browser process is started at once and the DevTools client is loaded while it starts:
  // both take a good part of a second, and neither needs the other until they connect.
  //
  // A browser that dies while it starts (a crash of the single process, seen under heavy load)
  // is started again, at most twice more; any other failure is reported at once.
  static async launch(options = {}) {
    for (let attempt = 1; ; attempt++) {
      try {
        return await Browser.launchOnce(options);
      } catch (err) {
        if (attempt >= 3 || !err.message.startsWith('Chromium ended at start')) throw err;
      }
    }
  }

  // `singleProcess: false` keeps Chromium's renderer processes apart from the browser: what a
  // long-lived browser shared by tasks needs (a renderer that crashes takes only its own task's
  // page, and separate browser contexts cannot be made in the single process).
  static async launchOnce({ env = process.env, watchdogMs = 240000, tmpRoot, pageScripts = false, singleProcess = true } = {}) {
    const root = tmpRoot || env.PUPPETEER_TMP_DIR || env.TEMP_DIRECTORY || os.tmpdir();
    fs.mkdirSync(root, { recursive: true });
    const profile = fs.mkdtempSync(path.join(root, 'chromium-profile-'));
    const executable = chromiumExecutable(env);
    let child;
    try {
      // A browser of many processes keeps its zygote: each task's context starts a renderer,
      // and one forked from the zygote is ready in about two thirds of the time of one started
      // from the executable.
      const drawing = singleProcess ? DRAWING_FLAGS : DRAWING_FLAGS.filter((f) => f !== '--single-process' && f !== '--no-zygote');
      child = spawn(executable, [...CHROMIUM_FLAGS, ...drawing, `--user-data-dir=${profile}`, 'about:blank'], {
        // A process group of its own, so the watchdog can end the browser with all its helpers.
        detached: true,
        // The DevTools pipe is file descriptors 3 (to the browser) and 4 (from it). Over a pipe,
        // Chromium ends by itself when the runner dies, even by SIGKILL.
        stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
        // Chromium inherits only what it needs; no proxy or key of the server reaches it.
        env: { HOME: profile, PATH: env.PATH || '/usr/bin:/bin', FONTCONFIG_PATH: env.FONTCONFIG_PATH || '' },
      });
    } catch (err) {
      fs.rmSync(profile, { recursive: true, force: true });
      throw new Error(`Chromium could not be started (${executable}): ${err.message}`);
    }
    // Exiting for any reason (an exception, a signal from the server's time limit, the runner's
    // own limit) ends the browser too, from the moment it is started.
    const onExit = () => {
      killGroup(child);
      fs.rmSync(profile, { recursive: true, force: true });
    };
    process.on('exit', onExit);
    let stderr = '';
    child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-2000)));
    // The pipes break when the browser is ended; that is no failure of the task.
    for (const stream of [child.stderr, child.stdio[3], child.stdio[4]]) stream.on('error', () => {});
    const failed = new Promise((resolve, reject) => {
      child.once('error', (err) => reject(new Error(`Chromium could not be started (${executable}): ${err.message}`)));
      child.once('exit', (code, signal) => reject(new Error(`Chromium ended at start (${executable}, ${signal || `exit ${code}`}): ${stderr.trim().slice(-500)}`)));
    });
    failed.catch(() => {});
    let browser;
    try {
      const [{ default: puppeteer }, { PipeTransport }] = await Promise.race([
        // Loaded here: tasks that draw nothing (PPTX reading) do not pay for it. The browser build
        // of the client is the whole DevTools client without the launcher and its download code.
        Promise.all([import('puppeteer-core/internal/puppeteer-core-browser.js'), import('puppeteer-core/internal/node/PipeTransport.js')]),
        failed,
      ]);
      const transport = new PipeTransport(child.stdio[3], child.stdio[4]);
      const connected = puppeteer.connect({ transport, defaultViewport: null, protocolTimeout: 30000 });
      const limit = new Promise((resolve, reject) => setTimeout(() => reject(new Error('Chromium did not answer within 30 s')), 30000).unref());
      browser = await Promise.race([connected, failed, limit]);
    } catch (err) {
      // A browser that died while the client connected shows as a closed target; what it is,
      // and what the caller may retry, is the process's own end.
      const ended = await Promise.race([failed.then(() => null, (e) => e), new Promise((r) => setTimeout(() => r(null), 200))]);
      process.off('exit', onExit);
      onExit();
      if (ended && ended.message.startsWith('Chromium ended at start')) throw ended;
      throw err.message.startsWith('Chromium') ? err : new Error(`Chromium could not be started (${executable}): ${err.message}`);
    }
    return new Browser(browser, profile, watchdogMs, pageScripts, child, onExit);
  }

  constructor(browser, profile, watchdogMs, pageScripts, child, onExit) {
    this.pageScripts = pageScripts;
    this.browser = browser;
    this.profile = profile;
    this.child = child;
    this.pid = child.pid;
    this.allowedFolders = [];
    this.page = null;
    this.watchdog = setTimeout(() => this.kill(), watchdogMs);
    this.watchdog.unref();
    // Set when the browser was started (see launch): exiting ends the browser.
    this.onExit = onExit;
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
    page.setDefaultTimeout(30000);
    page.setDefaultNavigationTimeout(30000);
    this.refused = [];
    // Independent settings, asked for at once: each is a round trip to the browser. The tab
    // has loaded nothing yet, so no request passes before the check is in place.
    await Promise.all([
      page.setJavaScriptEnabled(this.pageScripts),
      checkRequests(page, { allowed: (url) => requestAllowed(url, this.allowedFolders), refused: (url) => this.refused.push(url) }),
    ]);
    this.page = page;
    return page;
  }

  // Chromium runs in a process group of its own (renderers, zygote, utility processes), so the
  // whole group is ended; only while the browser's own process has not been reaped, so that a
  // reused id is never hit.
  kill() {
    killGroup(this.child);
    this.removeProfile();
  }

  // Whether the profile folder is gone.
  removeProfile() {
    try {
      fs.rmSync(this.profile, { recursive: true, force: true });
    } catch {
      // a file written as the browser was ended; see end()
    }
    return !fs.existsSync(this.profile);
  }

  // Ends the browser; a second call waits for the first.
  close() {
    this.closing ??= this.end();
    return this.closing;
  }

  // Everything the task wanted is written by now and the profile is thrown away, so the
  // browser is ended at once rather than asked to shut down tidily. A killed process starts
  // nothing new, so once its profile folder is removed nothing of it is left to wait for (the
  // kernel freeing its memory takes a good tenth of a second). Only when a write that was under
  // way as it was killed left a file behind is its end awaited and the folder removed again.
  async end() {
    clearTimeout(this.watchdog);
    process.off('exit', this.onExit);
    const proc = this.child;
    const exited = proc.exitCode === null && proc.signalCode === null ? new Promise((resolve) => proc.once('exit', resolve)) : Promise.resolve();
    await this.browser.disconnect().catch(() => {});
    killGroup(proc);
    if (this.removeProfile()) return;
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000).unref())]);
    this.removeProfile();
  }
}

function killGroup(proc) {
  if (!proc || !proc.pid || proc.exitCode !== null || proc.signalCode !== null) return;
  for (const target of [-proc.pid, proc.pid]) {
    try {
      process.kill(target, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// Runs `work(browser)` with a browser that is always ended afterwards. `launch` is the options
// of a new browser, or a launch already under way (see startBrowser).
export async function withBrowser(launch, work) {
  const browser = await (typeof launch?.then === 'function' ? launch : Browser.launch(launch));
  try {
    return await work(browser);
  } finally {
    await browser.close();
  }
}

// A browser launched now, for a task that has other work to do before it draws: the launch
// runs meanwhile. `abandon()` ends it when the task fails before it gets to drawing.
export function startBrowser(options) {
  const launching = Browser.launch(options);
  launching.catch(() => {});
  return {
    launching,
    abandon: () => launching.then((b) => b.close(), () => {}),
  };
}
