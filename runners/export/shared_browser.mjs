// One headless Chromium shared by the tasks of a long-lived runner (serve.mjs), each task in a
// browser context of its own. A lease hands a task what the renderer expects of a browser (a
// tab, the folders its pages may read, whether page scripts run, close) with every part of it
// kept to the task: closing the lease closes the task's context, never the browser.

import path from 'node:path';
import { Browser, requestAllowed } from './src/render/browser.js';
import { checkRequests } from './src/render/request_checks.js';
import { tabSession } from './src/render/tab_session.js';
import { STAGE } from './src/render/slide_html.js';
import { WARM_PAGE_URL, warmPageHtml, warmTab } from './src/render/warm_page.js';

// The size most pages are drawn at (PDF pages and element pictures); other sizes are set per page.
const STAGE_VIEWPORT = { width: STAGE.width, height: STAGE.height, deviceScaleFactor: 1 };
const WARM_WAIT_MS = 5000;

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
    this.warming = null;
    this.servingWarmPage = false;
    this.showsWarmPage = false;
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
        served: (url) => (this.servingWarmPage && url === WARM_PAGE_URL ? warmPageHtml() : null),
      });
      const session = await tabSession(page);
      const [{ frameTree }] = await Promise.all([session.send('Page.getFrameTree'), session.send('Page.enable'), page.setJavaScriptEnabled(false), page.setViewport(STAGE_VIEWPORT)]);
      this.frameId = frameTree.frame.id;
      return page;
    })();
    return this.opening;
  }

  // Draws the renderer's own warm page in the spare's tab (see warm_page.js), so that the task
  // that takes it finds a renderer that has laid out and printed a page. The page is served
  // only until it has been drawn: after that the address is refused like any other.
  warm() {
    this.warming ??= (async () => {
      const page = await this.open();
      this.servingWarmPage = true;
      try {
        await warmTab(page);
        this.showsWarmPage = true;
      } finally {
        this.servingWarmPage = false;
      }
    })();
    this.warming.catch(() => {});
    return this.warming;
  }

  // Puts the task's page in the place of the warm page's document, so that no navigation is
  // made: no request for the page, no new document to commit in the renderer. The document
  // keeps the warm page's file: address, from which the task's files may be read (the task's
  // request checks decide which); the markup names them by full URLs. A page with scripts is
  // loaded as a file instead: its scripts run as they would in any page. False when the tab
  // cannot take the page so (it shows no warm page: a context opened on demand).
  async showPage(html, { timeoutMs }) {
    if (!this.showsWarmPage || this.pageScripts || !this.page) return false;
    const session = await tabSession(this.page);
    let timer;
    const loaded = new Promise((resolve, reject) => {
      session.once('Page.loadEventFired', resolve);
      timer = setTimeout(() => reject(new Error(`the page did not load within ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      await session.send('Page.setDocumentContent', { frameId: this.frameId, html });
      await loaded;
    } finally {
      clearTimeout(timer);
    }
    return true;
  }

  async tab() {
    if (this.page) return this.page;
    // A spare still warming up is let finish (its print holds the renderer until then anyway),
    // though not for long: a renderer stuck in it is the task's to find out.
    if (this.warming) await Promise.race([this.warming.catch(() => {}), new Promise((r) => setTimeout(r, WARM_WAIT_MS).unref())]);
    let page = await this.open();
    // A spare's renderer may have died while it waited.
    if (page.isClosed()) {
      this.opening = null;
      this.showsWarmPage = false;
      page = await this.open();
    }
    // Scripts are turned on only for the task that asked (Smart slides' charts), before its page loads.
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
      view.warm();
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
