// The export runner's public entry: one task object in, one response object out. The runner
// program reads the task file and writes the response; tests and benchmarks call these
// functions directly.

import { exportDeck } from './tasks/export.js';
import { jsonToImages } from './tasks/json_to_images.js';
import { pptxToJson } from './tasks/pptx_to_json.js';

export const TASK_TYPES = {
  export: exportDeck,
  'json-to-images': jsonToImages,
  'pptx-to-json': pptxToJson,
};

export async function runTask(task, options = {}) {
  if (!task || typeof task !== 'object' || Array.isArray(task)) throw new Error('the task must be a JSON object');
  const run = TASK_TYPES[task.type];
  if (!run) throw new Error(`unknown task type: ${JSON.stringify(task.type ?? null)}`);
  return run(task, options);
}

export { Browser, withBrowser, CHROMIUM_FLAGS, requestAllowed } from './render/browser.js';
export { slideSection, smartSlideSection, pageHtml, STAGE } from './render/slide_html.js';
export { renderPdf, renderPngs, screenshotPngs, renderElementImages } from './render/pages.js';
export { fontFaceCss } from './render/fonts.js';
export { latexToMathml } from './render/latex.js';
export { INFOGRAPHIC_DRAWERS } from './render/infographics/index.js';
export { CHART_KINDS } from './render/chart.js';
