// One deck served by a fake API to the tests of a file, from before its first test to after its
// last, and the export of that deck in a format the test names.

import fs from 'node:fs';
import { after, before } from 'node:test';

import { deckRecord, startFakeApi } from './fake_api.mjs';
import { runTaskFile, tempTree } from './run_task.mjs';

export function servedDeck({ deckId, slides, cookie, prefix, title }) {
  const state = { api: null, dirs: null };
  before(async () => {
    state.api = await startFakeApi({ deck: deckRecord(deckId, slides), cookie });
    state.dirs = tempTree(prefix);
  });
  after(async () => {
    await state.api?.close();
    if (state.dirs) fs.rmSync(state.dirs.root, { recursive: true, force: true });
  });
  const exportAs = (format) => runTaskFile({
    type: 'export', url: `http://127.0.0.1/pdf-maker?id=${deckId}`, format, title: `${title} ${format}`,
    fastapiUrl: state.api.origin, cookieHeader: cookie,
  }, state.dirs);
  return { exportAs, dirs: () => state.dirs };
}
