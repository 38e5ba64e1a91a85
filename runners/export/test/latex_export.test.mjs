// Formulas as users get them: drawn by Chromium in the PDF (matrix entries in a grid, cases and
// align columns lined up, hostile sources shown as text without failing the page), and written
// as laid-out LaTeX source in the PPTX, which LibreOffice shows line by line.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import JSZip from 'jszip';
import { Browser, latexToMathml, renderPdf, slideSection } from '@quorvalen/export-core';
import { latexSourceLines } from '../src/pptx_export/latex_source.js';
import * as pptxWriter from '../src/pptx_export/index.js';
import { pptxDeck } from '../src/tasks/export.js';
import { convertWithOffice, HAVE_OFFICE, pdfWords, tmpDir } from './pptx_tools.mjs';
import { readPng } from './support/png_pixels.mjs';
import { tempTree } from './support/run_task.mjs';

const at = (x, y, w, h) => ({ position: { x, y }, size: { width: w, height: h } });
const latex = (src, display = false) => ({ type: 'latex', latex: src, display_mode: display });

const MATRIX = 'M = \\begin{bmatrix} 11 & 22 \\\\ 33 & 44 \\end{bmatrix}';
const CASES = '|x| = \\begin{cases} x & \\text{if } x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}';
const ALIGNED = '\\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\\\ \\nabla \\cdot E &= \\frac{\\rho}{\\varepsilon_0} \\end{aligned}';

// Sources that must not take the page down: each is shown as its text.
// (The longest come last: the box shows only its start.)
const HOSTILE = [
  '\\href{javascript:alert(1)}{click}',
  `\\def\\a{${'x'.repeat(200)}}\\def\\b{\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a}\\b\\b\\b\\b\\b\\b\\b\\b`,
  `${'{'.repeat(10000)}deep${'}'.repeat(10000)}`,
  'x'.repeat(20000),
];

describe('formulas in the PDF', () => {
  let dirs;
  let words;
  let fonts;
  let drawn;
  before(async () => {
    dirs = tempTree('qv-latex-');
    const layout = { elements: [
      { type: 'math', ...at(40, 40, 560, 200), latex: MATRIX, font: { size: 32 } },
      { type: 'math', ...at(640, 40, 600, 200), latex: CASES, font: { size: 32 } },
      { type: 'math', ...at(40, 280, 700, 200), latex: ALIGNED, font: { size: 32 } },
      { type: 'math', ...at(800, 280, 400, 200), latex: "f'(x) = \\mathscr{L}", font: { size: 32 } },
      { type: 'text', ...at(40, 520, 1200, 190), font: { size: 12 }, runs: [{ text: 'Shown as source: ' }, ...HOSTILE.map((s) => latex(s))] },
    ] };
    const pdf = path.join(dirs.temp, 'formulas.pdf');
    const browser = await Browser.launch({ tmpRoot: dirs.temp });
    try {
      browser.allowFolder(dirs.temp);
      drawn = await renderPdf(browser, [slideSection(layout)], { workDir: dirs.temp, outPath: pdf, fontCss: '' });
    } finally {
      await browser.close();
    }
    [{ words }] = pdfWords(pdf);
    fonts = execFileSync('pdffonts', [pdf], { encoding: 'utf8' });
    if (process.env.DUMP) console.log(words.map((w) => `${w.text.slice(0, 30)} ${w.x0.toFixed(1)} ${w.y0.toFixed(1)} ${w.x1.toFixed(1)} ${w.y1.toFixed(1)}`).join('\n'));
  });
  after(() => fs.rmSync(dirs.root, { recursive: true, force: true }));

  // The word holding `text` (fences may join a cell's word: "[11", "44]").
  const word = (text, where = () => true) => {
    const w = words.find((x) => x.text.includes(text) && where(x));
    assert.ok(w, `"${text}" is in the PDF text: ${words.map((x) => x.text).join(' ')}`);
    return w;
  };
  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1.5, `${what}: ${a} and ${b}`);

  it('a matrix draws its entries in a grid', () => {
    const [a, b, c, d] = ['11', '22', '33', '44'].map((t) => word(t));
    near(a.y1, b.y1, 'first row on one line');
    near(c.y1, d.y1, 'second row on one line');
    assert.ok(c.y0 > a.y1 - 2, 'the second row below the first');
    near(a.x1, c.x1, 'first column');
    near(b.x0, d.x0, 'second column');
    assert.ok(b.x0 > a.x1, 'the second column right of the first');
  });

  it('cases set their conditions in a left-aligned column', () => {
    const cond = word('if');
    const other = word('otherwise');
    near(cond.x0, other.x0, 'the conditions start together');
    assert.ok(other.y0 > cond.y1 - 2);
  });

  it('aligned lines up the equals signs of its rows', () => {
    const [first, second] = words.filter((w) => w.text.endsWith('=') && w.y0 > 200 && w.y0 < 360 && w.x1 < 560).sort((p, q) => p.y0 - q.y0);
    assert.ok(first && second, 'an equals sign on each row');
    near(first.x1, second.x1, 'the equals signs');
  });

  it('primes and script letters come from the inlined formula font, which loads', () => {
    assert.deepEqual(drawn.fontErrors, []);
    assert.match(fonts, /DejaVuMathTeXGyre/);
    assert.match(fonts, /TemmlScript/);
  });

  it('a hostile source is shown as text and the rest of the slide still draws', () => {
    // Joined without spaces: the browser wraps a long source anywhere.
    const text = words.filter((w) => w.y0 > 380).map((w) => w.text).join('');
    assert.ok(text.includes('Shownassource:'), text);
    assert.ok(text.includes('\\href{javascript:alert(1)}{click}'), text);
    assert.ok(text.includes('{{{{'), 'the deep braces as text');
    assert.ok(text.includes('\\def\\a{xxxx'), 'the definition as text');
  });
});

describe('formulas in the PPTX', () => {
  const layouts = [
    ['x^2', 'x^2'],
    ['\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}', '\\begin{pmatrix}\n  a & b \\\\\n  c & d\n\\end{pmatrix}'],
    // Arguments of the environment stay on its first line; row spacing stays with its row.
    ['\\begin{array}{c|c} a & b \\\\[4pt] c & d \\end{array}', '\\begin{array}{c|c}\n  a & b \\\\[4pt]\n  c & d\n\\end{array}'],
    // Nested environments indent deeper; a "\\" inside a group (\substack) is not a row of them.
    ['\\begin{aligned} a &= \\begin{bmatrix} 1 \\\\ 0 \\end{bmatrix} \\\\ b &= \\sum_{\\substack{i \\\\ j}} x \\end{aligned}', '\\begin{aligned}\n  a &= \\begin{bmatrix}\n    1 \\\\\n    0\n  \\end{bmatrix} \\\\\n  b &= \\sum_{\\substack{i \\\\ j}} x\n\\end{aligned}'],
    // Rows of a formula without environment.
    ['a = b \\\\ c = d', 'a = b \\\\\nc = d'],
    // A comment keeps what follows it commented: its line is not joined or split.
    ['x % \\begin{pmatrix} y\n+ z', 'x % \\begin{pmatrix} y\n+ z'],
    ['\\begin{cases} a % one\n \\\\ b \\end{cases}', '\\begin{cases}\n  a % one\n \\\\\n  b\n\\end{cases}'],
    // Escaped braces are no groups.
    ['\\{ a \\\\ b \\}', '\\{ a \\\\\nb \\}'],
  ];
  for (const [src, want] of layouts) {
    it(`source lines of ${JSON.stringify(src).slice(0, 50)}`, () => {
      const got = latexSourceLines(src);
      assert.equal(got, want);
      assert.equal(latexSourceLines(got), got, 'laid out again, the same');
      // Only whitespace moved: the formula draws the same.
      assert.equal(latexToMathml(got, true), latexToMathml(src, true));
    });
  }

  const deck = () => ({ slides: [{ layout: { elements: [
    { type: 'math', ...at(40, 40, 500, 300), latex: MATRIX, font: { size: 28 } },
    { type: 'text', ...at(600, 40, 640, 400), font: { size: 24 }, runs: [{ text: 'Absolute value:' }, latex(CASES, true), { text: 'for every real x.' }] },
  ] } }] });
  const linesOf = (xml, from) => {
    const body = xml.slice(xml.indexOf(from));
    const para = body.slice(0, body.indexOf('</a:p>'));
    return para.split('<a:br/>').map((piece) => [...piece.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1].replace(/&amp;/g, '&')).join(''));
  };
  let pptx;
  before(async () => {
    pptx = path.join(tmpDir('qv-latex-pptx-'), 'formulas.pptx');
    await pptxWriter.writePptx(deck(), pptx);
  });

  it('writes an environment row by row, as line breaks of one paragraph', async () => {
    const xml = await (await JSZip.loadAsync(fs.readFileSync(pptx))).file('ppt/slides/slide1.xml').async('string');
    assert.deepEqual(linesOf(xml, '<a:t>M = '), ['M = \\begin{bmatrix}', '  11 & 22 \\\\', '  33 & 44', '\\end{bmatrix}']);
    // A display formula on lines of its own, the text after it on the next.
    assert.deepEqual(linesOf(xml, '<a:t>Absolute value:'), ['Absolute value:', '|x| = \\begin{cases}', '  x & \\text{if } x \\ge 0 \\\\', '  -x & \\text{otherwise}', '\\end{cases}', 'for every real x.']);
    // The formula box reads from the left, where its indentation shows.
    assert.match(xml.slice(xml.lastIndexOf('<p:sp>', xml.indexOf('<a:t>M = '))), /^(?:(?!<\/p:sp>).)*<a:pPr algn="l"/s);
  });

  it('a box shrinks its text for the lines a laid-out formula takes', async () => {
    // One line as written in the tree, five as the PPTX writes it: 120 px of text in 80.
    const out = path.join(tmpDir('qv-latex-fit-'), 'fit.pptx');
    const runs = [{ text: 'Let' }, latex('\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}', true)];
    await pptxWriter.writePptx({ slides: [{ layout: { elements: [{ type: 'text', ...at(40, 40, 600, 80), font: { size: 20, line_height: 1.2 }, runs }] } }] }, out);
    const xml = await (await JSZip.loadAsync(fs.readFileSync(out))).file('ppt/slides/slide1.xml').async('string');
    const scale = Number(/<a:normAutofit fontScale="(\d+)"/.exec(xml)?.[1]) / 100000;
    assert.ok(scale > 0.5 && scale <= 80 / 120, `font scale ${scale}`);
  });

  it('LibreOffice shows the rows one under another, indented', { skip: !HAVE_OFFICE && 'LibreOffice or poppler not installed' }, () => {
    const pdf = convertWithOffice(pptx, 'pdf', path.dirname(pptx));
    const [{ words }] = pdfWords(pdf);
    const find = (t) => {
      const w = words.find((x) => x.text === t);
      assert.ok(w, `"${t}" in ${words.map((x) => x.text).join(' ')}`);
      return w;
    };
    const begin = find('\\begin{bmatrix}');
    const row1 = find('11');
    const row2 = find('33');
    const end = find('\\end{bmatrix}');
    // Line boxes overlap a little: each line's top lies below the middle of the one before.
    const below = (a, b) => b.y0 > (a.y0 + a.y1) / 2;
    assert.ok(below(begin, row1) && below(row1, row2) && below(row2, end), 'one line each, in order');
    assert.ok(row1.x0 > end.x0 + 5 && Math.abs(row1.x0 - row2.x0) < 1.5, 'rows indented alike');
    assert.ok(below(find('value:'), find('|x|')) && below(find('\\end{cases}'), find('for')), 'the display formula on lines of its own');
  });

  it('a formula box of an export is the renderer\'s picture, with its source as alternative text', async () => {
    const dirs = tempTree('qv-latex-deck-');
    try {
      const { layout } = deck().slides[0];
      const browser = await Browser.launch({ tmpRoot: dirs.temp });
      let drawn;
      try {
        browser.allowFolder(dirs.temp);
        drawn = await pptxDeck(browser, pptxWriter, [{ layout, html: null, notes: null }], [slideSection(layout)], { workDir: dirs.temp, fontCss: '', title: 'F', fonts: null });
      } finally {
        await browser.close();
      }
      const picture = drawn.slides[0].elementImages['elements.0'];
      assert.ok(picture, 'the formula was drawn');
      const png = path.join(dirs.temp, 'formula.png');
      fs.writeFileSync(png, Buffer.from(picture.replace(/^data:image\/png;base64,/, ''), 'base64'));
      const img = readPng(png);
      // Ink in the rows of the matrix, none in the empty corner of the box.
      const inked = (y0, y1) => { for (let y = y0; y < y1; y++) for (let x = 0; x < img.width; x++) if (img.pixels[(y * img.width + x) * 4 + 3] > 128) return true; return false; };
      assert.ok(inked(Math.round(img.height * 0.3), Math.round(img.height * 0.7)), 'the matrix is drawn');
      assert.ok(!inked(0, 4), 'nothing in the top edge');
      const file = path.join(dirs.temp, 'deck.pptx');
      await pptxWriter.writePptx(drawn, file);
      const xml = await (await JSZip.loadAsync(fs.readFileSync(file))).file('ppt/slides/slide1.xml').async('string');
      assert.ok(xml.includes(`<p:pic>`), 'a picture on the slide');
      assert.ok(xml.includes('descr="M = \\begin{bmatrix} 11 &amp; 22 \\\\ 33 &amp; 44 \\end{bmatrix}"'), 'the source as its description');
      // The text's display formula stays source text.
      assert.ok(xml.includes('<a:t>|x| = \\begin{cases}</a:t>'));
    } finally {
      fs.rmSync(dirs.root, { recursive: true, force: true });
    }
  });
});
