// "pptx-to-json": the conversion module reads the deck into a new folder directly under
// <app data>/pptx-to-json, with its images and fonts beside the JSON that names them.

import fs from 'node:fs';
import path from 'node:path';
import { appDataDirectory, freshFolder } from './folders.js';

export async function pptxToJson(task, { env = process.env } = {}) {
  const pptxPath = typeof task.pptx_path === 'string' ? task.pptx_path : '';
  if (!pptxPath || !fs.statSync(pptxPath, { throwIfNoEntry: false })?.isFile()) throw new Error(`PPTX not found: ${pptxPath}`);
  let convert;
  let limitsFromEnv;
  try {
    ({ convertPptxToJson: convert, limitsFromEnv } = await import('../pptx_to_json/index.js'));
  } catch (err) {
    throw new Error(`the PPTX reading module is not available: ${err.message}`);
  }
  const outputDir = freshFolder(path.join(appDataDirectory(env), 'pptx-to-json'));
  // Decks are drawn on the 1280 x 720 stage: a slide of another aspect (4:3) is fitted into it.
  const result = await convert({ pptxPath, outputDir, stageWidth: 1280, stageHeight: 720, limits: limitsFromEnv(env) });
  if (!result || !Array.isArray(result.layouts)) throw new Error('the PPTX reading module returned no layouts');
  const jsonPath = path.join(outputDir, 'layouts.json');
  fs.writeFileSync(jsonPath, JSON.stringify({ layouts: result.layouts }));
  return { path: jsonPath };
}
