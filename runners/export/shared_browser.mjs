// One headless Chromium shared by the tasks of a long-lived runner (serve.mjs), each task in a
// browser context of its own. A lease hands a task what the renderer expects of a browser (a
// tab, the folders its pages may read, whether page scripts run, close) with every part of it
// kept to the task: closing the lease closes the task's context, never the browser.

import path from 'node:path';
import { Browser, requestAllowed } from './src/render/browser.js';

// A task's view of the shared browser: its own context, its own tab, its own request checks.
class ContextView {
  constructor(browser, context) {
    this.shared = browser;
    this.context = context;
    this.pageScripts = false;
    this.allowedFolders = [];
    this.refused = [];
    this.page = null;
  }

  allowFolder(folder) {
    this.allowedFolders.push(path.resolve(folder));
  }

  async tab() {
    if (this.page) return this.page;
    const page = await this.context.newPage();
    page.setDefaultTimeout(30000);
    page.setDefaultNavigationTimeout(30000);
    // The check is in place before interception starts, so no request can pass unchecked.
    page.on('request', (req) => {
      if (requestAllowed(req.url(), this.allowedFolders)) req.continue().catch(() => {});
      else {
        this.refused.push(req.url());
        req.abort('blockedbyclient').catch(() => {});
      }
    });
    await Promise.all([page.setJavaScriptEnabled(this.pageScripts), page.setRequestInterception(true)]);
    this.page = page;
    return page;
  }

  // The renderer calls this when it is done with the browser; a second call waits for the first.
  close() {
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

  // A browser generation: one Chromium, the tasks it served and the tasks still in it.
  startGeneration() {
    const generation = { served: 0, active: 0, dead: false, launching: null };
    generation.launching = Browser.launch({ env: this.env, singleProcess: false }).then((browser) => {
      // The watchdog of a one-task browser bounds its whole life; here each task has its own limit.
      clearTimeout(browser.watchdog);
      browser.browser.on('disconnected', () => (generation.dead = true));
      browser.child.once('exit', () => (generation.dead = true));
      return browser;
    });
    generation.launching.catch(() => (generation.dead = true));
    return generation;
  }

  // Ends a generation once no task is left in it (or at once, when it hung or died).
  retire(generation, now = false) {
    generation.retired = true;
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
    let view = null;
    const launching = generation.launching.then(async (browser) => {
      const context = await browser.browser.createBrowserContext();
      view = new ContextView(browser, context);
      return view;
    });
    launching.catch(() => {});
    const release = async () => {
      const opened = await launching.catch(() => null);
      if (opened) await Promise.race([opened.close(), new Promise((r) => setTimeout(r, 5000).unref())]);
      generation.active--;
      if (generation.dead) this.retire(generation, true);
      else if (generation.retired && generation.active === 0) this.retire(generation);
    };
    return {
      started: { launching, abandon: () => launching.then((v) => v.close(), () => {}) },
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
