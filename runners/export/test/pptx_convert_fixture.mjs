// Writes the fixture deck as PPTX, converts it back and prints the conversion's JSON: the
// server-side records check reads it to prove that they accept what the conversion writes.

import fs from 'node:fs';
import path from 'node:path';
import { writePptx } from '../src/pptx_export/index.js';
import { convertPptxToJson } from '../src/pptx_to_json/index.js';
import { fixtureDeck } from './pptx_fixture.mjs';
import { tmpDir } from './pptx_tools.mjs';

const dir = tmpDir('qv-pptx-records-');
try {
  const file = path.join(dir, 'deck.pptx');
  await writePptx(fixtureDeck(), file);
  const result = await convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') });
  process.stdout.write(JSON.stringify(result));
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
