// Page layouts to Markdown tables, and OCR languages against the installed data.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chooseLanguages, layoutPageToMarkdown } from '@llamaindex/darezovaz';

test('aligned columns become a Markdown table, prose stays prose', () => {
  const cases = [
    {
      name: 'table between paragraphs',
      page: ['Quarterly   report', '', '  Region     Revenue    Growth', '  North      1200       5%', '  South      900        7%', '', 'Closing words.'].join('\n'),
      markdown: 'Quarterly report\n\n| Region | Revenue | Growth |\n| --- | --- | --- |\n| North | 1200 | 5% |\n| South | 900 | 7% |\n\nClosing words.',
    },
    {
      name: 'a wrapped cell continues the row above',
      page: ['Name       Notes', 'Pens       blue and', '           black ink', 'Paper      A4'].join('\n'),
      markdown: '| Name | Notes |\n| --- | --- |\n| Pens | blue and black ink |\n| Paper | A4 |',
    },
    { name: 'one wide line is no table', page: 'Total:     42', markdown: 'Total: 42' },
    {
      name: 'columns that do not line up are no table',
      page: ['alpha   beta', '    gamma    delta   epsilon'].join('\n'),
      markdown: 'alpha beta\ngamma delta epsilon',
    },
    { name: 'pipes are escaped', page: 'a|b    c\nd      e', markdown: '| a\\|b | c |\n| --- | --- |\n| d | e |' },
  ];
  for (const c of cases) assert.equal(layoutPageToMarkdown(c.page), c.markdown, c.name);
});

test('OCR languages fall back to what is installed', () => {
  const installed = new Set(['eng', 'fra', 'fas', 'chi_sim']);
  assert.deepEqual(chooseLanguages('fra', installed), { languages: 'fra', notes: [] });
  assert.deepEqual(chooseLanguages('prs', installed), { languages: 'fas', notes: [] });
  assert.deepEqual(chooseLanguages('eng+fra,chi_sim', installed), { languages: 'eng+fra+chi_sim', notes: [] });
  assert.deepEqual(chooseLanguages('haw', installed), {
    languages: 'eng',
    notes: ['no OCR language data for "haw"', 'reading in English instead'],
  });
  assert.throws(() => chooseLanguages('haw', new Set(['fra'])), /No OCR language data/);
});
