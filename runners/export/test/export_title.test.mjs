// The title property of an exported document and the file's base name come from the same deck
// title; stored titles of older decks (blanks, line breaks) read as one line.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { documentTitle } from '../src/tasks/export.js';
import { fileBaseName } from '../src/tasks/folders.js';

test('document titles read as one line, else the file base name', () => {
  const cases = [
    [' Urban Beekeeping: Honey on the Rooftops  Presented by Ana\nWhy', 'x', 'Urban Beekeeping: Honey on the Rooftops Presented by Ana Why'],
    ['Urban Beekeeping', 'Urban Beekeeping', 'Urban Beekeeping'],
    ['   ', 'Fallback name', 'Fallback name'],
    [null, 'a/b:c', fileBaseName('a/b:c')],
    [42, '', fileBaseName('')],
  ];
  for (const [deckTitle, taskTitle, want] of cases) assert.equal(documentTitle({ title: deckTitle }, { title: taskTitle }), want, String(deckTitle));
});
