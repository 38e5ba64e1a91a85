// The slide-tree-to-HTML side of the renderer, without a browser: what reaches the page must be
// escaped and local, every kind must draw, and what cannot be drawn must show as a placeholder.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { latexToMathml, INFOGRAPHIC_DRAWERS, CHART_KINDS, requestAllowed, slideSection } from '@quorvalen/export-core';
import { forest } from '../src/render/infographics/structures.js';
import { color } from '../src/render/markup.js';
import { fileBaseName } from '../src/tasks/folders.js';
import { fontFaceCss } from '../src/render/fonts.js';
import { resolveImageSources } from '../src/render/image_sources.js';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { exportTarget, imageResolver } from '../src/tasks/deck_api.js';
import { deckSlides } from '../src/tasks/export.js';
import { INFOGRAPHIC_EXAMPLES, PHOTO } from './support/fixture_deck.mjs';
import { inlineSmartAssets } from '../src/render/smart_html.js';
import { smartSlideSection } from '../src/render/slide_html.js';
import { smartPageHead } from '../src/render/smart_page.js';

const PNG_1PX = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const one = (el) => slideSection({ elements: [el] });
const box = { position: { x: 10, y: 20 }, size: { width: 300, height: 200 } };

// The structure of converted MathML, so the cases below say what is drawn and not how the
// converter spells it: the cells of every table row, and the text of the token elements.
const tokens = (mathml) => [...mathml.matchAll(/<(mi|mn|mo|mtext)\b[^>]*>([^<]*)<\/\1>/g)].map((m) => m[2]).filter(Boolean);
const tableRows = (mathml) => [...mathml.matchAll(/<mtr>(.*?)<\/mtr>/g)].map((r) => [...r[1].matchAll(/<mtd\b([^>]*)>(.*?)<\/mtd>/g)].map((c) => ({ text: tokens(c[2]).join(''), align: /tml-right/.test(c[1]) ? 'right' : /tml-left/.test(c[1]) ? 'left' : 'centre' })));
const cells = (mathml) => tableRows(mathml).map((r) => r.map((c) => c.text));
// Every length in the tags, in em or in points.
const PT_PER = { pt: 1, mm: 72 / 25.4, cm: 72 / 2.54, in: 72, px: 0.75 };
const lengths = (mathml) => [...mathml.replace(/>[^<]*</g, '><').matchAll(/(-?(?:\d+(?:\.\d*)?|\.\d+))(em|ex|pt|mm|cm|in|px)\b/g)].map((m) => (m[2] === 'em' || m[2] === 'ex' ? { em: Math.abs(+m[1]) } : { pt: Math.abs(+m[1] * PT_PER[m[2]]) }));

describe('LaTeX runs', () => {
  const drawn = [
    { src: '\\frac{a}{b}', has: '<mfrac>', tokens: ['a', 'b'] },
    { src: 'x^2', has: '<msup>', tokens: ['x', '2'] },
    { src: '\\sqrt{x}', has: '<msqrt>', tokens: ['x'] },
    { src: '\\alpha \\leq \\beta', tokens: ['α', '≤', 'β'] },
    // Limits beside the sum in a line, above and below it in a display.
    { src: '\\sum_{i=1}^{n} i', has: '<msubsup>', tokens: ['∑', 'i', '=', '1', 'n', 'i'] },
    { src: '\\sum_{i=1}^{n} i', display: true, has: '<munderover>' },
    { src: '\\text{a<b}', has: '<mtext>a&lt;b</mtext>' },
    { src: '\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}', tokens: ['(', 'a', 'b', 'c', 'd', ')'], cells: [['a', 'b'], ['c', 'd']] },
    { src: '\\begin{bmatrix} 1 & 0 & 0 \\\\ 0 & 1 & 0 \\end{bmatrix}', tokens: ['[', '1', '0', '0', '0', '1', '0', ']'], cells: [['1', '0', '0'], ['0', '1', '0']] },
    { src: '\\begin{matrix} x & y \\\\ z & w \\end{matrix}', tokens: ['x', 'y', 'z', 'w'], cells: [['x', 'y'], ['z', 'w']] },
    // Cases: a brace before left-aligned cells.
    { src: 'f(x) = \\begin{cases} x^2 & x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}', has: '<mo fence="true" form="prefix" stretchy="true">{</mo>', rows: [[['x2', 'left'], ['x≥0', 'left']], [['−x', 'left'], ['otherwise', 'left']]] },
    // aligned and align: right-aligned left sides against left-aligned right sides.
    { src: '\\begin{aligned} a &= b + c \\\\ d + e &= f \\end{aligned}', rows: [[['a', 'right'], ['=b+c', 'left']], [['d+e', 'right'], ['=f', 'left']]] },
    { src: '\\begin{align} a &= b \\\\ c &= d \\end{align}', display: true, has: 'tml-eqn', cells: [['', 'a', '=b', ''], ['', 'c', '=d', '']] },
    // A label is drawn without the id it names: ids belong to the page.
    { src: '\\begin{align} a &= b \\label{eq:one} \\end{align}', display: true, cells: [['', 'a', '=b', '']], lacks: 'id=' },
    // Written inline, a display-only environment is drawn as a display rather than lost.
    { src: '\\begin{align*} a &= b \\end{align*}', has: 'display="block"', cells: [['a', '=b']] },
    // A line break followed by letters is not a definition.
    { src: 'a \\\\def', tokens: ['a', 'd', 'e', 'f'] },
    // Lengths are bounded: 10 em, 150 pt, whatever the unit.
    { src: '\\rule{1000em}{2em} \\hspace{100cm} \\kern-5in x', has: 'width="10em"', lengths: ['150pt', '-150pt'] },
    // Long but ordinary: a 10 x 10 matrix of fractions.
    { src: `\\begin{bmatrix}${Array.from({ length: 10 }, (_, i) => Array.from({ length: 10 }, (_, j) => `\\dfrac{a_{${i}${j}}}{\\sqrt{b}}`).join(' & ')).join(' \\\\ ')}\\end{bmatrix}`, rowCount: 10 },
  ];
  for (const c of drawn) {
    it(`${c.src.slice(0, 60)}${c.display ? ' (display)' : ''} is drawn`, () => {
      const out = latexToMathml(c.src, c.display === true);
      assert.ok(out && out.startsWith('<math'), String(out));
      if (c.has) assert.ok(out.includes(c.has), out);
      if (c.lacks) assert.ok(!out.includes(c.lacks), out);
      if (c.tokens) assert.deepEqual(tokens(out), c.tokens);
      if (c.cells) assert.deepEqual(cells(out), c.cells);
      if (c.rows) assert.deepEqual(tableRows(out).map((r) => r.map((cell) => [cell.text, cell.align])), c.rows);
      if (c.rowCount) assert.equal(tableRows(out).length, c.rowCount);
      for (const l of c.lengths ?? []) assert.ok(out.includes(`${l}`), `${l} in ${out}`);
      for (const l of lengths(out)) assert.ok((l.em ?? 0) <= 10 && (l.pt ?? 0) <= 150, `${JSON.stringify(l)} is beyond the bounds: ${out}`);
    });
  }

  // What may not or cannot be drawn is shown as its source, never as an error.
  const refused = [
    ['\\frac{a', 'a broken group'],
    ['a & b', 'a column outside a table'],
    ['\\unknowncmd<x>', 'an unknown command'],
    [`${'{'.repeat(10000)}x${'}'.repeat(10000)}`, '10,000 nested braces'],
    [`${'\\left('.repeat(60)}x${'\\right)'.repeat(60)}`, 'delimiters 60 deep'],
    [`${'\\sqrt{'.repeat(49)}x${'}'.repeat(49)}`, 'roots 49 deep'],
    ['x'.repeat(4001), 'a source longer than a run may be'],
    ['\\def\\a{\\a\\a}\\a', 'a definition that doubles itself'],
    [`\\def\\a{${'x'.repeat(3000)}}\\def\\b{\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a}\\b\\b\\b\\b\\b\\b\\b\\b`, 'a definition that multiplies its body'],
    ['\\newcommand{\\x}{y}\\x', 'a new command'],
    ['\\let\\x=y \\x', 'a \\let'],
    ['\\href{javascript:alert(1)}{x}', 'a javascript: link'],
    ['\\url{javascript:alert(1)}', 'a bare link'],
    ['\\includegraphics{file:///etc/passwd}', 'a picture'],
    ['\\class{x}{y}', 'a class'],
    ['\\htmlClass{x}{y}', 'an HTML class'],
    ['\\style{background:url(http://x)}{y}', 'a style'],
    ['\\color{red;background:url(http://x)} x', 'a colour that is no colour'],
    ['\\label{a} x \\ref{a}', 'a link to a label'],
    ['', 'nothing'],
    [{ toString: () => 'x' }, 'an object in place of the source'],
    ['   ', 'only spaces'],
  ];
  for (const [src, what] of refused) it(`${what} is shown as its source`, () => assert.equal(latexToMathml(src), null));

  it('markup in a formula\'s text arguments stays text', () => {
    const payload = '"><script>alert(1)</script><img src=x onerror=alert(2)>';
    const forms = ['\\text{P}', '\\verb|P|', '\\tag{P} x', '\\operatorname{P}', '\\mathrm{P}', '\\hbox{P}', '\\ce{P}', '\\boxed{P}', '\\sqrt[P]{x}', '\\overset{P}{x}'];
    const MATHML = /^(math|mi|mn|mo|ms|mtext|mrow|mfrac|msqrt|mroot|msub|msup|msubsup|munder|mover|munderover|mtable|mtr|mtd|mspace|mpadded|mphantom|mstyle|menclose|mmultiscripts|mprescripts|none|span)$/;
    for (const f of forms) {
      const out = latexToMathml(f.replace('P', payload), true);
      if (out === null) continue;
      for (const tag of out.match(/<[^>]*>/g)) {
        const name = /^<\/?([a-zA-Z][\w-]*)/.exec(tag)?.[1];
        assert.match(name ?? '', MATHML, `${f}: ${tag}`);
        assert.ok(!/\s(on\w+|href|src)=/i.test(tag), `${f}: ${tag}`);
      }
    }
  });
  it('the source of a formula that is not drawn is shown as text, escaped', () => {
    const html = one({ type: 'text', ...box, runs: [{ type: 'latex', latex: '\\unknowncmd<x>' }, { type: 'latex', latex: '\\href{javascript:alert(1)}{<b>x</b>}' }] });
    assert.ok(html.includes('class="latex-source">\\unknowncmd&lt;x&gt;<'));
    assert.ok(html.includes('class="latex-source">\\href{javascript:alert(1)}{&lt;b&gt;x&lt;/b&gt;}<'));
    assert.ok(!/href=|<a\b|<b>/.test(html), html);
  });
  it('runs and formula elements carry MathML, display runs as blocks', () => {
    const html = one({ type: 'text', ...box, runs: [{ text: 'so ' }, { type: 'latex', latex: 'x^2' }, { type: 'latex', latex: '\\frac{1}{2}', display_mode: true }] });
    assert.match(html, /<span class="run latex"><math><msup>/);
    assert.match(html, /<span class="run latex"><math display="block"[^>]*><mfrac>/);
    const element = one({ type: 'math', ...box, latex: '\\begin{pmatrix} a \\\\ b \\end{pmatrix}' });
    assert.match(element, /<math display="block"[^>]*><mrow><mo[^>]*>\(<\/mo><mtable>/);
  });
});

describe('markup from outside input', () => {
  it('escapes text, names and colours', () => {
    const html = one({ type: 'text', ...box, runs: [{ text: '<script>alert(1)</script>', font: { family: 'X";}body{display:none', color: 'red;background:url(http://x)' } }] });
    assert.ok(!html.includes('<script>'));
    // The run's style attribute stays one attribute: the text follows it directly.
    assert.match(html, /<span class="run" style="[^"]*">&lt;script&gt;/);
    assert.ok(!html.includes('url(http'));
  });
  const colours = [
    ['#1E3A8A', '#1E3A8A'],
    ['1E3A8A', '#1E3A8A'],
    ['rgba(1,2,3,0.5)', 'rgba(1,2,3,0.5)'],
    ['red', 'red'],
    ['red;x:y', null],
    ['url(http://x)', null],
  ];
  for (const [input, out] of colours) it(`colour ${input}`, () => assert.equal(color(input), out));

  it('draws only data: images; any other source is a placeholder', () => {
    for (const data of ['http://example.com/a.png', 'file:///etc/passwd', '/app_data/images/a.png', 'javascript:alert(1)']) {
      const html = one({ type: 'image', ...box, data, is_icon: false });
      assert.ok(html.includes('Image unavailable'), data);
      assert.ok(!html.includes(data), data);
    }
    assert.ok(one({ type: 'image', ...box, data: PHOTO, is_icon: false }).includes('<img'));
    // An icon's box is too small for the label: it is named for assistive reading, not drawn.
    const icon = one({ type: 'image', ...box, data: '/app_data/icons/a.svg', is_icon: true });
    assert.ok(icon.includes('aria-label="Icon unavailable"') && !icon.includes('<span>'), icon);
  });
  it('inline SVG becomes an image, so it cannot run scripts', () => {
    const html = one({ type: 'svg', ...box, svg: '<svg onload="alert(1)"><script>x()</script></svg>' });
    assert.ok(!html.includes('onload'));
    assert.ok(html.includes('src="data:image/svg+xml;base64,'));
  });
});

describe('every kind draws', () => {
  for (const [kind, data] of Object.entries(INFOGRAPHIC_EXAMPLES)) {
    it(`infographic ${kind} draws its data`, () => {
      const html = one({ type: 'infographic', ...box, data: { type: kind, ...data }, colors: [] });
      assert.ok(!html.includes('placeholder'), html.slice(0, 300));
      assert.ok(/<(rect|circle|path|polygon|line)/.test(html));
      const words = JSON.stringify(data).match(/"(heading|label|title|center_label|name)":"([^"]+)"/g) ?? [];
      for (const w of words) assert.ok(html.includes(w.split(':')[1].slice(1, -1)), `${kind} lacks ${w}`);
    });
  }
  it('the catalogue has a drawing for each of its 27 kinds', () => assert.deepEqual(Object.keys(INFOGRAPHIC_DRAWERS).sort(), Object.keys(INFOGRAPHIC_EXAMPLES).sort()));
  for (const kind of CHART_KINDS) {
    it(`chart ${kind} draws axes or slices and its labels`, () => {
      const html = one({ type: 'chart', ...box, chart_type: kind, categories: ['Alpha', 'Beta', 'Gamma'], series: [{ name: 'Sales', values: [3, 5, 2] }, { name: 'Costs', values: [1, 2, 1] }], legend: true });
      assert.ok(html.includes('<svg'));
      assert.ok(html.includes('Alpha') || html.includes('Sales'), kind);
    });
  }
  const unknown = [
    [{ type: 'hologram', ...box }, 'Unsupported element: hologram'],
    [{ type: 'chart', ...box, chart_type: 'sunburst' }, 'Unknown chart type: sunburst'],
    [{ type: 'infographic', ...box, data: { type: 'venn' } }, 'Unknown infographic: venn'],
  ];
  for (const [el, message] of unknown) it(`${message} shows as a placeholder`, () => assert.ok(one(el).includes(message)));
});

describe('tree data', () => {
  it('draws every org chart item once, whatever the parent links', () => {
    const items = [
      { id: 'a', parent_id: 'b' },
      { id: 'b', parent_id: 'a' },
      { id: 'c', parent_id: 'c' },
      { id: 'd', parent_id: 'missing' },
      { id: 'e', parent_id: 'd' },
    ];
    const count = (nodes) => nodes.reduce((n, node) => n + 1 + count(node.children), 0);
    assert.equal(count(forest(items)), items.length);
  });
});

describe('task input', () => {
  const names = [
    ['Quarterly review', 'Quarterly review'],
    ['../../etc/passwd', 'etcpasswd'],
    ['a/b\\c:d', 'abcd'],
    ['', 'presentation'],
    ['...', 'presentation'],
  ];
  for (const [title, name] of names) it(`title ${JSON.stringify(title)} gives file name ${name}`, () => assert.equal(fileBaseName(title), name));

  it('reads the deck id, API origin and cookie from the export page URL', () => {
    const url = 'http://127.0.0.1/pdf-maker?id=abc&fastapiUrl=http%3A%2F%2F127.0.0.1%3A8000#exportCookie=session%3Dxyz';
    const none = new Map();
    assert.deepEqual(exportTarget({ url }, {}), { id: 'abc', api: 'http://127.0.0.1:8000', cookie: 'session=xyz', pictures: none });
    assert.deepEqual(exportTarget({ url, fastapiUrl: 'http://localhost:9000/', cookieHeader: 'k=v' }, {}), { id: 'abc', api: 'http://localhost:9000', cookie: 'k=v', pictures: none });
    assert.throws(() => exportTarget({ url: 'http://127.0.0.1/pdf-maker' }, {}), /no presentation id/);
    assert.throws(() => exportTarget({ url: 'http://127.0.0.1/pdf-maker?id=1', fastapiUrl: 'file:///x' }, {}), /http or https/);
  });

  it('draws the copies the server kept of outside pictures, read from the API only', async () => {
    const url = 'http://127.0.0.1/pdf-maker?id=abc&fastapiUrl=http%3A%2F%2F127.0.0.1%3A8000';
    const pictureSources = {
      'https://photos.example/a.jpg': '/app_data/images/users/u1/kept.jpg',
      'https://photos.example/b.jpg': 'https://elsewhere.example/b.jpg',
      'https://photos.example/c.jpg': '//elsewhere.example/c.jpg',
      'https://photos.example/d.jpg': 7,
    };
    const target = exportTarget({ url, pictureSources }, {});
    assert.deepEqual([...target.pictures], [['https://photos.example/a.jpg', '/app_data/images/users/u1/kept.jpg']]);
    assert.deepEqual(exportTarget({ url, pictureSources: ['x'] }, {}).pictures, new Map());
    const asked = [];
    const fetchAsset = async (src) => {
      asked.push(src);
      return src.startsWith('/app_data/') ? { bytes: Buffer.from(PNG_1PX, 'base64'), type: 'image/png' } : null;
    };
    const resolve = imageResolver(fetchAsset, target.pictures);
    assert.match(await resolve('https://photos.example/a.jpg'), /^data:image\/png;base64,/);
    assert.equal(await resolve('https://photos.example/b.jpg'), null);
    assert.deepEqual(asked, ['/app_data/images/users/u1/kept.jpg', 'https://photos.example/b.jpg']);
  });

  it('takes fonts from local files only when the server chose them', async () => {
    const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-fonts-'));
    const file = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
    const fonts = { Local: file, css: `@font-face{font-family:'Ruled';src:url(file://${file})}` };
    try {
      const chosen = await fontFaceCss(fonts, workDir);
      assert.deepEqual(chosen.families, ['Local', 'Ruled']);
      assert.ok(!chosen.css.includes(file), 'the page gets a copy inside its own folder');
      const warnings = [];
      const users = await fontFaceCss(fonts, workDir, { localFiles: false, warnings });
      assert.ok(!users.css.includes('file:'));
      assert.equal(warnings.length, 2);
    } finally {
      fs.rmSync(workDir, { recursive: true, force: true });
    }
  });

  it('orders slides by index and tells smart slides from trees', () => {
    const slides = deckSlides({ slides: [
      { index: 2, layout: 'smart-html', html_content: '<section>two</section>', ui: null, speaker_note: '' },
      { index: 0, layout: 'x', ui: { components: [] }, html_content: null, speaker_note: 'Say hello' },
    ] });
    assert.equal(slides[0].notes, 'Say hello');
    assert.equal(slides[1].html, '<section>two</section>');
    assert.equal(slides[1].layout, null);
  });

  it('lets the page load only data: URIs and files of its own folders', () => {
    const allowed = ['/tmp/page'];
    const cases = [
      ['data:image/png;base64,AA==', true],
      ['file:///tmp/page/fonts/a.ttf', true],
      ['file:///tmp/page/../secret.png', false],
      ['file:///etc/passwd', false],
      ['http://127.0.0.1/a.png', false],
      ['https://example.com/a.png', false],
      ['blob:null/1', false],
    ];
    for (const [url, ok] of cases) assert.equal(requestAllowed(url, allowed), ok, url);
  });
});

describe('Smart slide HTML', () => {
  const CHART = '<script>new Chart(document.getElementById("chart-abc123"), {"type":"bar"});</script>';
  it('draws the fragment as the server stored it, its chart script and words included', () => {
    // The server writes every chart script anew; a second judge here could only disagree, e.g.
    // take "Eval (" in a label for a call.
    const stored = '<section class="relative"><canvas id="chart-abc123"></canvas><script>new Chart(document.getElementById("chart-abc123"), {"type":"bar","data":{"labels":["Eval (pilot)","fetch(ed)","new Function(al)"]}});</script></section>';
    const section = smartSlideSection(stored, { index: 2 });
    assert.ok(section.includes(`<div class="smart-slide">${stored}</div>`), section);
    assert.ok(section.startsWith('<section class="slide" data-slide="2" style="width:1280px;height:720px">'), section);
  });

  it('puts the assets a slide names on the API in as data URIs and empties the ones it cannot read', async () => {
    const asked = [];
    const resolve = async (url) => {
      asked.push(url);
      return url.includes('missing') ? null : `data:image/png;base64,${Buffer.from(url).toString('base64')}`;
    };
    const uri = (u) => `data:image/png;base64,${Buffer.from(u).toString('base64')}`;
    const html = `<section><img src="/app_data/images/a.png"><img src='/app_data/missing.png'><div style="background-image:url(&quot;/static/b.jpg&quot;)"></div>
      <img srcset="/app_data/c.png 1x, /app_data/missing.png 2x"><svg><image href="/app_data/d.png"/></svg><a href="/app_data/e.png">link</a><img src="data:image/gif;base64,R0lG"></section>`;
    const out = await inlineSmartAssets(html, resolve);
    assert.ok(out.includes(`<img src="${uri('/app_data/images/a.png')}">`));
    assert.ok(out.includes("<img src=''>"), 'an unreadable picture is emptied');
    assert.ok(out.includes(`url(&quot;${uri('/static/b.jpg')}&quot;)`));
    assert.ok(out.includes(`srcset="${uri('/app_data/c.png')} 1x"`));
    assert.ok(out.includes(`<image href="${uri('/app_data/d.png')}"/>`));
    assert.ok(out.includes('<a href="/app_data/e.png">'), 'links are not assets');
    assert.deepEqual(asked.sort(), ['/app_data/c.png', '/app_data/d.png', '/app_data/images/a.png', '/app_data/missing.png', '/static/b.jpg']);
  });

  it('compiles utility CSS for the classes the slides use, and only those, with its reset kept inside Smart slides', async () => {
    const { head, scripts } = await smartPageHead(['<section class="flex bg-[#0F766E] p-8 text-teal-700 made-up-name"><p class=\'gap-[13px]\'>a</p></section>']);
    assert.equal(scripts, false);
    for (const rule of ['.flex', '.bg-\\[\\#0F766E\\]', '.p-8', '.text-teal-700', '.gap-\\[13px\\]']) assert.ok(head.includes(rule), rule);
    assert.ok(!head.includes('made-up-name'));
    assert.match(head, /@scope \(\.smart-slide\)/);
    assert.doesNotMatch(head.replace(/@scope \(\.smart-slide\)[\s\S]*$/, ''), /(^|[\s,}])html\s*[,{]/, 'no reset rule reaches the whole page');
    const withChart = await smartPageHead([`<section class="flex">${CHART}</section>`]);
    assert.equal(withChart.scripts, true);
    assert.match(withChart.head, /Chart\.register\(ChartDataLabels\)/);
    // Each deck gets the rules of its own classes alone, never those of the decks before it.
    for (const rule of ['.p-8', '.bg-\\[\\#0F766E\\]', '.gap-\\[13px\\]']) assert.ok(!withChart.head.includes(rule), `${rule} of the deck before`);
    // An arbitrary value can hold any text; it never closes the style element.
    const hostile = await smartPageHead(['<section class="content-[\'</style><b>x\']"></section>']);
    assert.equal(hostile.head.match(/<\/style/gi).length, 1);
  });
});

describe('Tables', () => {
  it('draws merged cells over the columns and rows they span, and ignores spans that are no whole number', () => {
    const html = one({ type: 'table', ...box, columns: [{ runs: [{ text: 'A' }], col_span: 2 }], rows: [[{ runs: [{ text: 'B' }], row_span: 3 }, { runs: [{ text: 'C' }], col_span: '2"><script>' }, { runs: [{ text: 'D' }], row_span: 1.5 }]] });
    assert.match(html, /<th colspan="2" style=/);
    assert.match(html, /<td rowspan="3" style=/);
    assert.equal((html.match(/span="/g) || []).length, 2);
  });
});

describe('Infographic item icons', () => {
  it('are read through the resolver and drawn in their colour above the item; others are left out', async () => {
    const svg = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>').toString('base64')}`;
    const el = { type: 'infographic', ...box, data: { type: 'timeline', items: [
      { heading: 'One', icon: { url: '/static/icons/bold/star.svg', color: '#DC2626' } },
      { heading: 'Two', icon: { url: 'https://elsewhere.example/x.svg' } },
      { heading: 'Three', icon: { url: 'javascript:alert(1)' } },
    ] } };
    const resolved = await resolveImageSources({ elements: [el] }, async (src) => (src.startsWith('/static/') ? svg : null));
    const html = slideSection(resolved);
    assert.equal((html.match(/class="ig-icon"/g) || []).length, 1);
    assert.ok(html.includes(`background:#DC2626;-webkit-mask:url(${svg})`));
    assert.ok(!html.includes('elsewhere.example') && !html.includes('javascript:'));
    assert.equal(el.data.items[0].icon.url, '/static/icons/bold/star.svg', 'the layout itself is left as it was');
  });
});
