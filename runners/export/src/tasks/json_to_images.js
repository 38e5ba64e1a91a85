// "json-to-images": one PNG per slide layout, in order, at the width and height asked.

import fs from 'node:fs';
import path from 'node:path';
import { startBrowser, withBrowser } from '../render/browser.js';
import { fontFaceCss } from '../render/fonts.js';
import { renderPngs } from '../render/pages.js';
import { slideSection, STAGE } from '../render/slide_html.js';
import { keepPicturesWithinBudget, pictureBudgetFromEnv } from '../render/picture_budget.js';
import { prepareSlideTree } from '../render/slide_style.js';
import { freshFolder, tempRoot, withWorkFolder } from './folders.js';

function positive(value, name) {
  const n = Number(value);
  if (!Number.isFinite(n) || n <= 0 || n > 10000) throw new Error(`json-to-images needs a positive ${name} (at most 10000)`);
  return Math.round(n);
}

// `browser`: a launch already under way (startBrowser), used instead of starting one here.
export async function jsonToImages(task, { env = process.env, log = () => {}, browser } = {}) {
  const layouts = task.jsons;
  if (!Array.isArray(layouts) || layouts.length === 0) throw new Error('json-to-images needs a non-empty "jsons" list');
  const width = positive(task.width, 'width');
  const height = positive(task.height, 'height');
  const outDir = freshFolder(tempRoot(env), 'json-to-images-');
  const outPaths = layouts.map((_, i) => path.join(outDir, `slide_${i + 1}.png`));
  const started = browser ?? startBrowser({ env });
  const report = await withWorkFolder(env, async (workDir) => {
    const warnings = [];
    let fonts;
    let sections;
    try {
      fonts = await fontFaceCss(task.fonts, workDir, { warnings });
      const slides = keepPicturesWithinBudget(layouts.map((layout) => ({ layout })), pictureBudgetFromEnv(env), warnings);
      sections = slides.map(({ layout }, i) => slideSection(prepareSlideTree(layout), { stage: STAGE, index: i }));
    } catch (err) {
      await started.abandon();
      throw err;
    }
    const result = await withBrowser(started.launching, async (browser) => {
      browser.allowFolder(workDir);
      return renderPngs(browser, sections, { workDir, outPaths, fontCss: fonts.css, width, height, afterPrint: () => browser.close() });
    });
    return { ...result, warnings };
  });
  for (const p of outPaths) if (!fs.existsSync(p)) throw new Error(`slide image ${p} was not written`);
  log(report);
  return { file_paths: outPaths, text_overflow: report.overflow, text_boxes: report.textBoxes, surfaces: report.surfaces, warnings: [...report.warnings, ...report.fontErrors.map((f) => `font ${f} failed to load`)] };
}
