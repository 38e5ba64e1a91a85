// One headless Chromium shared by the tasks of a long-lived runner (serve.mjs), each task in a
// browser context of its own. A lease hands a task what the renderer expects of a browser (a
// tab, the folders its pages may read, whether page scripts run, close) with every part of it
// kept to the task: closing the lease closes the task's context, never the browser.

import path from 'node:path';
import { Browser, requestAllowed } from './src/render/browser.js';
import { checkRequests } from './src/render/request_checks.js';
import { tabSession } from './src/render/tab_session.js';
import { STAGE } from './src/render/slide_html.js';
import { PARKED_PAGE_HTML, PARKED_PAGE_URL, parkTab } from './src/render/parked_page.js';

// The size most pages are drawn at (PDF pages and element pictures); other sizes are set per page.
const STAGE_VIEWPORT = { width: STAGE.width, height: STAGE.height, deviceScaleFactor: 1 };

// A task's view of the shared browser: its own context, its own tab, its own request checks.
class ContextView {
  constructor(browser, context) {
    this.shared = browser;
    this.context = context;
    this.pageScripts = false;
    this.allowedFolders = [];
    this.refused = [];
    this.page = null;
    this.opening = null;
    this.parking = null;
    this.servingParkedPage = false;
    this.parked = false;
    this.shown = true;
    this.frameId = null;
    this.scriptsOn = false;
  }

  allowFolder(folder) {
    this.allowedFolders.push(path.resolve(folder));
  }

  // Opens the context's one tab, page scripts off, every request checked. Done ahead of the
  // task for a spare (see SharedBrowser): opening a tab starts the context's renderer process.
  open() {
    this.opening ??= (async () => {
      const page = await this.context.newPage();
      page.setDefaultTimeout(30000);
      page.setDefaultNavigationTimeout(30000);
      // The check is in place before the tab loads anything, so no request can pass unchecked.
      await checkRequests(page, {
        allowed: (url) => requestAllowed(url, this.allowedFolders),
        refused: (url) => this.refused.push(url),
        served: (url) => (this.servingParkedPage && url === PARKED_PAGE_URL ? PARKED_PAGE_HTML : null),
      });
      const session = await tabSession(page);
      const [{ frameTree }] = await Promise.all([session.send('Page.getFrameTree'), session.send('Page.enable'), page.setJavaScriptEnabled(false), page.setViewport(STAGE_VIEWPORT)]);
      this.frameId = frameTree.frame.id;
      return page;
    })();
    return this.opening;
  }

  // Shows the parked page in the spare's tab (see parked_page.js), so that the task that takes
  // it can have its page put in that document's place. The page is answered only until it is
  // shown: after that its address is refused like any other.
  park() {
    this.parking ??= (async () => {
      const page = await this.open();
      this.servingParkedPage = true;
      try {
        await parkTab(page);
        this.parked = true;
        await this.setShown(false);
      } finally {
        this.servingParkedPage = false;
      }
    })();
    this.parking.catch(() => {});
    return this.parking;
  }

  // Whether the tab is drawn on screen. A task's tab is kept minimised: the browser then makes
  // no frames of it, so nothing of the page is painted, rasterised and composited for a screen
  // nobody looks at (a good third of the CPU time of a 10-slide PDF). Layout, fonts and pictures
  // load as ever, the print is the same and screenshots draw what they capture. Only a page with
  // scripts is shown, since its scripts may wait for frames (Smart slides' charts do). A browser
  // that cannot minimise a tab leaves it shown.
  async setShown(shown) {
    if (this.shown === shown) return;
    try {
      const session = await tabSession(await this.open());
      const { windowId } = await session.send('Browser.getWindowForTarget');
      await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: shown ? 'normal' : 'minimized' } });
      this.shown = shown;
    } catch {
      // drawn on screen as before
    }
  }

  // Puts the task's page in the place of the parked page's document, so that no navigation is
  // made. The document keeps the parked page's file: address, from which the task's files may
  // be read (the task's request checks decide which); the markup names them by full URLs. A page
  // with scripts is loaded as a file instead, so that its scripts run as in any page. False when
  // the tab cannot take the page so (a context opened on demand shows no parked page).
  async showPage(html, { timeoutMs }) {
    if (!this.parked || this.pageScripts || !this.page) return false;
    const session = await tabSession(this.page);
    let timer;
    let onLoad;
    const loaded = new Promise((resolve, reject) => {
      onLoad = resolve;
      session.once('Page.loadEventFired', onLoad);
      timer = setTimeout(() => reject(new Error(`the page did not load within ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      await session.send('Page.setDocumentContent', { frameId: this.frameId, html });
      await loaded;
    } finally {
      clearTimeout(timer);
      session.off('Page.loadEventFired', onLoad);
    }
    return true;
  }

  async tab() {
    if (this.page) return this.page;
    // A spare still being parked is let finish, so that the task's page does not race the parked
    // page into the tab; parkTab bounds it, and a tab it failed in loads pages as files.
    await this.parking?.catch(() => {});
    let page = await this.open();
    // A spare's renderer may have died while it waited.
    if (page.isClosed()) {
      this.opening = null;
      this.parked = false;
      this.shown = true;
      page = await this.open();
    }
    // Scripts are turned on only for the task that asked (Smart slides' charts), before its page loads.
    await this.setShown(this.pageScripts);
    if (this.pageScripts !== this.scriptsOn) {
      await page.setJavaScriptEnabled(this.pageScripts);
      this.scriptsOn = this.pageScripts;
    }
    this.page = page;
    return page;
  }

  // The renderer calls this when it is done with the browser. The context is closed meanwhile,
  // not before the task may answer: it is this task's alone and no later task uses it. The
  // lease waits for the close (closed()) before it counts the task as gone from its browser.
  close() {
    this.closed();
    return Promise.resolve();
  }

  closed() {
    this.closing ??= this.context.close().catch(() => {});
    return this.closing;
  }
}

export class SharedBrowser {
  constructor({ env, tasksPerBrowser }) {
    this.env = env;
    this.tasksPerBrowser = tasksPerBrowser;
    this.current = null;
  }

  // A browser generation: one Chromium, the tasks it served and the tasks still in it, and the
  // spare context readied for its next task.
  startGeneration() {
    const generation = { served: 0, active: 0, dead: false, launching: null, spare: null };
    generation.launching = Browser.launch({ env: this.env, singleProcess: false }).then((browser) => {
      // The watchdog of a one-task browser bounds its whole life; here each task has its own limit.
      clearTimeout(browser.watchdog);
      browser.browser.on('disconnected', () => (generation.dead = true));
      browser.child.once('exit', () => (generation.dead = true));
      return browser;
    });
    generation.launching.catch(() => (generation.dead = true));
    this.readySpare(generation);
    return generation;
  }

  // A fresh context with its tab already open, for the generation's next task. It has shown
  // nothing and holds nothing, so whichever owner's task takes it shares nothing with any other
  // task; it only moves the start of a renderer process out of the task's way.
  readySpare(generation) {
    if (generation.dead || generation.retired || generation.spare) return;
    const spare = generation.launching.then(async (browser) => {
      const view = new ContextView(browser, await browser.browser.createBrowserContext());
      view.park();
      return view;
    });
    spare.catch(() => {});
    generation.spare = spare;
  }

  // The generation's spare, or a new context when there is none. The next spare is readied at
  // once, so that exports one after another each find theirs open.
  takeContext(generation) {
    const spare = generation.spare;
    generation.spare = null;
    if (generation.served < this.tasksPerBrowser) this.readySpare(generation);
    if (spare) return spare;
    return generation.launching.then(async (browser) => new ContextView(browser, await browser.browser.createBrowserContext()));
  }

  // Ends a generation once no task is left in it (or at once, when it hung or died).
  retire(generation, now = false) {
    generation.retired = true;
    const spare = generation.spare;
    generation.spare = null;
    if (spare) spare.then((v) => v.close(), () => {});
    if (!now && generation.active > 0) return;
    generation.launching.then((b) => b.close(), () => {});
  }

  generationForTask() {
    const g = this.current;
    if (!g || g.dead || g.served >= this.tasksPerBrowser) {
      if (g) this.retire(g, g.dead);
      this.current = this.startGeneration();
    }
    this.current.served++;
    this.current.active++;
    return this.current;
  }

  // What one task draws with: `started` has the form of startBrowser's result, which is what the
  // renderer's tasks take. `hung()` marks the browser as one to throw away.
  lease() {
    const generation = this.generationForTask();
    const launching = this.takeContext(generation);
    launching.catch(() => {});
    const release = async () => {
      const opened = await launching.catch(() => null);
      if (opened) await Promise.race([opened.closed(), new Promise((r) => setTimeout(r, 5000).unref())]);
      generation.active--;
      if (generation.dead) this.retire(generation, true);
      else if (generation.retired && generation.active === 0) this.retire(generation);
      else if (generation.served < this.tasksPerBrowser) this.readySpare(generation);
    };
    return {
      started: { launching, abandon: () => launching.then((v) => v.closed(), () => {}) },
      hung: () => {
        generation.dead = true;
        this.retire(generation, true);
      },
      release,
    };
  }

  // Ends every browser at once (the runner is stopping).
  close() {
    if (this.current) this.retire(this.current, true);
  }
}
