// The deck's theme in its exports: tree colours that are the template theme's take the deck
// theme's colour of the same role, its text font replaces the template's, and a theme changed
// on the deck shows in the PDF and in the PPTX (as LibreOffice draws it).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it, test } from 'node:test';

import { contrastRatio } from '../src/render/contrast.js';
import { applyTheme, themeMapping } from '../src/render/theme_colors.js';
import { templateCandidates } from '../src/tasks/deck_theme.js';
import { deckRecord, startFakeApi } from './support/fake_api.mjs';
import { runTaskFile, tempTree } from './support/run_task.mjs';
import { convertWithOffice, HAVE_OFFICE, near, pdfPixels } from './pptx_tools.mjs';

const GENERAL = {
  colors: { primary: '#2563EB', background: '#FFFFFF', card: '#F1F5F9', stroke: '#CBD5E1', background_text: '#0F172A', primary_text: '#FFFFFF', graph_0: '#2563EB', graph_1: '#0EA5E9', graph_2: '#10B981', graph_3: '#F59E0B', graph_4: '#EF4444', graph_5: '#8B5CF6', graph_6: '#475569', graph_7: '#CBD5E1', graph_8: '#DBEAFE', graph_9: '#0F172A' },
  fonts: { textFont: { name: 'Inter', url: '/vendor/fonts/inter/inter-latin-400-normal.woff2' } },
};
// A dark theme as the chat stores it on a deck.
const DARK = {
  id: 'professional-dark', name: 'Professional Dark', user: 'system',
  data: {
    colors: { primary: '#eff5f1', background: '#050505', card: '#424242', stroke: '#585858', primary_text: '#050505', background_text: '#eff5f1', graph_0: '#ebf6ff', graph_1: '#dee8fa', graph_2: '#c7d2e3', graph_3: '#aeb8c9', graph_4: '#959fb0', graph_5: '#7d8797', graph_6: '#666f7f', graph_7: '#505867', graph_8: '#3a4351', graph_9: '#262e3c' },
    fonts: { textFont: { name: 'DM Sans', url: '/vendor/fonts/sans_serif/dmsans/DMSans[opsz,wght].ttf' } },
  },
};

const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });
const rect = (w, h, color) => ({ type: 'vector', points: [{ x: 0, y: 0 }, { x: w, y: 0 }, { x: w, y: h }, { x: 0, y: h }], closed: true, fill: { color }, decorative: true });
const text = (runs, font, extra = {}) => ({ type: 'text', ...at(60, 40, 800, 80), runs, font, decorative: false, name: 't', max_length: 99, min_length: 1, ...extra });

// A slide drawn in the General template.
function generalSlide() {
  return {
    id: 'title', description: 'x', background: '#FFFFFF',
    elements: [rect(1280, 720, '#FFFFFF')],
    components: [{
      id: 'main', description: 'x', position: { x: 0, y: 0 },
      elements: [
        text([{ text: 'Honey on the Rooftops' }], { size: 48, family: 'Inter', color: '#0F172A', bold: true }),
        text([{ text: 'Muted caption' }], { size: 20, family: 'Inter', color: '#475569' }, at(60, 140, 600, 40)),
        { type: 'container', ...at(60, 600, 240, 60), fill: { color: '#2563EB' }, child: text([{ text: 'Start' }], { size: 20, color: '#FFFFFF' }) },
        { type: 'container', ...at(700, 200, 500, 360), fill: { color: '#F1F5F9' }, stroke: { color: '#CBD5E1', width: 1 } },
        { type: 'chart', ...at(720, 220, 460, 320), chart_type: 'bar', colors: ['#2563EB', '#0EA5E9'], text_color: '#475569', axis_color: '#CBD5E1', grid_color: '#CBD5E1', categories: ['a', 'b'], series: [{ name: 'S', values: [1, 2] }], decorative: false, name: 'c' },
        { type: 'image', ...at(340, 600, 60, 60), data: 'data:image/png;base64,AAAA', is_icon: true, color: '#2563EB', decorative: false, name: 'i' },
        { type: 'text-list', ...at(60, 220, 600, 200), items: [[{ text: 'One', font: { color: '#0F172A' } }, { text: ' odd', font: { color: '#1E3A8A' } }]], font: { family: 'Space Grotesk', color: '#0F172A' }, decorative: false, name: 'l', max_items: 4, min_items: 1, max_item_length: 99, min_item_length: 1 },
      ],
    }],
  };
}

test('a theme maps the template colours by the role they play where they are used', () => {
  const mapping = themeMapping(GENERAL, DARK.data);
  const out = applyTheme(generalSlide(), mapping);
  const [title, caption, button, card, chart, icon, list] = out.components[0].elements;
  const cases = [
    ['slide background', out.background, '#050505'],
    ['full-slide shape', out.elements[0].fill.color, '#050505'],
    ['text on the background', title.font.color, '#eff5f1'],
    ['button fill (primary)', button.fill.color, '#eff5f1'],
    ['white text on the button (primary_text, not background)', button.child.font.color, '#050505'],
    ['card fill', card.fill.color, '#424242'],
    ['card border', card.stroke.color, '#585858'],
    ['chart series colours (graph)', chart.colors.join(' '), '#ebf6ff #dee8fa'],
    ['chart grid (stroke)', chart.grid_color, '#585858'],
    ['icon (primary)', icon.color, '#eff5f1'],
    ['run in the template text colour', list.items[0][0].font.color, '#eff5f1'],
    ['text font', title.font.family, 'DM Sans'],
    ['a family that is not the theme font stays', list.font.family, 'Space Grotesk'],
  ];
  for (const [what, got, want] of cases) assert.equal(String(got).toLowerCase(), want.toLowerCase(), what);
  // Text colours no role explains keep their place between text and background, and read.
  for (const c of [caption.font.color, chart.text_color, list.items[0][1].font.color]) {
    assert.notEqual(c.toLowerCase(), '#475569');
    assert.ok(contrastRatio(c, '#050505') >= 4.5, `${c} reads on the dark background`);
  }
  assert.ok(contrastRatio(caption.font.color, '#050505') < contrastRatio(title.font.color, '#050505'), 'the caption stays muted');
});

test('themes that cannot be applied leave the slides as drawn, with a reason', () => {
  const cases = [
    ['no colours', { fonts: DARK.data.fonts }, null, /no readable colours/],
    ['the same theme', GENERAL, null, null],
    ['some colours broken', { colors: { ...DARK.data.colors, background: 'dark-ish', card: 42 } }, '#FFFFFF', /background, card/],
  ];
  for (const [what, theme, background, warning] of cases) {
    const warnings = [];
    const mapping = themeMapping(GENERAL, theme, warnings);
    const out = applyTheme(generalSlide(), mapping);
    if (background === null) assert.equal(mapping, null, what);
    else {
      assert.equal(out.background, background, `${what}: the broken role keeps its colour`);
      assert.equal(out.components[0].elements[0].font.color.toLowerCase(), '#eff5f1', `${what}: the sound roles apply`);
    }
    if (warning) assert.match(warnings.join('\n'), warning, what);
    else assert.deepEqual(warnings, [], what);
  }
});

test('the template is found from the slides that were made from it', () => {
  const deck = { theme: { template_id: 'paper' }, slides: [{ layout_group: 'general', ui: {} }, { layout_group: 'custom-1234', ui: {} }, { layout_group: 'custom-1234', ui: {} }, { layout_group: 'smart-html', ui: null }] };
  assert.deepEqual(templateCandidates(deck), ['1234', 'general', 'paper']);
});

const DECK_ID = '4f7e2c1a-0000-4000-8000-00000000a11e';
const COOKIE = 'session=theme';
const PURPLE = '#7B2D8E';

describe('a theme set on the deck reaches its exports', { skip: !HAVE_OFFICE && 'LibreOffice or poppler not installed' }, () => {
  let dirs;
  let api;
  const themed = { ...DARK, id: 'brand', data: { ...DARK.data, colors: { ...DARK.data.colors, background: PURPLE } } };
  before(async () => {
    dirs = tempTree();
    const deck = deckRecord(DECK_ID, [generalSlide()]);
    deck.slides[0].layout_group = 'general';
    deck.theme = themed;
    deck.title = '  Urban   Beekeeping\n';
    api = await startFakeApi({ deck, templates: { general: GENERAL }, cookie: COOKIE });
  });
  after(async () => {
    await api.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });
  const exportAs = (format) => runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format, title: 'Urban Beekeeping', fastapiUrl: api.origin, cookieHeader: COOKIE }, dirs);
  // A point of bare slide: left of the card, below the list, above the button.
  const bare = (page) => page.at(page.w * (500 / 1280), page.h * (520 / 720));

  it('PDF: the page is the theme background and its title property is the deck title', async () => {
    const res = await exportAs('pdf');
    assert.equal(res.status, 0, res.stderr);
    assert.ok(api.seen.some((r) => r.url === '/api/v1/ppt/template/general/theme'), 'the template theme was read');
    const page = pdfPixels(res.response.path, 1, 640, dirs.temp);
    assert.ok(near(bare(page), PURPLE, 12), `PDF background ${bare(page)} is ${PURPLE}`);
    const info = execFileSync('pdfinfo', [res.response.path], { encoding: 'utf8' });
    assert.match(info, /^Title:\s+Urban Beekeeping$/m);
  });

  it('PPTX: LibreOffice draws the slide in the theme background', async () => {
    const res = await exportAs('pptx');
    assert.equal(res.status, 0, res.stderr);
    const pdf = convertWithOffice(res.response.path, 'pdf', dirs.temp);
    const page = pdfPixels(pdf, 1, 640, dirs.temp);
    assert.ok(near(bare(page), PURPLE, 12), `PPTX background ${bare(page)} is ${PURPLE}`);
  });

  it('a deck whose template, fonts and chart colours are unknown exports as drawn and says why', async () => {
    const slide = generalSlide();
    slide.components[0].elements[0].font.family = 'Nowhere Sans';
    Object.assign(slide.components[0].elements[4], { colors: ['nope', 42], text_color: 'url(x)' });
    const deck = deckRecord(DECK_ID, [slide]);
    deck.slides[0].layout_group = 'gone';
    deck.theme = themed;
    const lone = await startFakeApi({ deck, cookie: COOKIE });
    try {
      const res = await runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format: 'pdf', title: 'Lone', fastapiUrl: lone.origin, cookieHeader: COOKIE }, dirs);
      assert.equal(res.status, 0, res.stderr);
      assert.match(res.stderr, /warning: the template the slides were drawn in is not known/);
      assert.match(res.stderr, /warning: fonts the deck does not carry .*Nowhere Sans/);
      assert.match(res.stderr, /warning: chart c: no usable colour/);
      assert.match(res.stderr, /warning: chart c: text_color "url\(x\)" is no colour/);
      assert.ok(near(bare(pdfPixels(res.response.path, 1, 640, dirs.temp)), '#FFFFFF', 12));
      // The PPTX of the same deck is written too, and says each thing once.
      const pptx = await runTaskFile({ type: 'export', url: `http://127.0.0.1/pdf-maker?id=${DECK_ID}`, format: 'pptx', title: 'Lone', fastapiUrl: lone.origin, cookieHeader: COOKIE }, dirs);
      assert.equal(pptx.status, 0, pptx.stderr);
      for (const line of [/the template the slides were drawn in is not known/g, /fonts the deck does not carry .*Nowhere Sans/g, /chart c: no usable colour/g, /chart c: text_color "url\(x\)" is no colour/g]) assert.equal(pptx.stderr.match(line)?.length ?? 0, 1, `${line}: ${pptx.stderr}`);
    } finally {
      await lone.close();
    }
  });
});
