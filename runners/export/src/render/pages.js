// Drawing slides in the browser: one page holding every slide of a task, loaded from a file in
// the task's own folder, then printed to PDF or cut into one picture per slide. After the fonts
// have loaded, the page measures every text box and reports the ones whose text does not fit,
// and cuts texts that ask for an ellipsis.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { uncropCoverPictures } from './cover_pictures.js';
import { pageWithPictureFiles } from './page_pictures.js';
import { rasterisePdf } from './pdf_raster.js';
import { STAGE, pageHtml } from './slide_html.js';
import { measureSmartTexts } from './smart_text.js';
import { tabSession } from './tab_session.js';
import { NO_TIMELINE } from '../tasks/timeline.js';

// Loads the page, then in one exchange with the browser: waits for its fonts, settles its texts
// (infographic labels set smaller, ellipsis texts cut, in that order) and measures them. Each
// exchange is a protocol round trip and a fresh layout, which a 10-slide page paid five times.
// `textBoxes`: whether the text boxes are measured too (only slide pictures report them).
//
// A tab that can take the page in place of the document it shows (a shared browser's spare,
// see shared_browser.mjs) is given the markup itself; any other tab loads it from a file in the
// task's folder. Either way the pictures are named by their full file: URLs, which the page
// may read wherever its own address is.
async function loadPage(browser, workDir, html, viewport, { textBoxes = false, timeline = NO_TIMELINE } = {}) {
  const markup = pageWithPictureFiles(html, workDir, { prefix: `${pathToFileURL(workDir).href}/` });
  const page = await browser.tab();
  // A tab readied ahead of the task already has the stage's size; setting it again would be a
  // round trip and a relayout of the blank page for nothing.
  const now = page.viewport();
  if (!now || now.width !== viewport.width || now.height !== viewport.height || now.deviceScaleFactor !== viewport.deviceScaleFactor) await page.setViewport(viewport);
  timeline.mark('tab');
  const shown = typeof browser.showPage === 'function' && (await browser.showPage(markup, { timeoutMs: PAGE_LOAD_TIMEOUT_MS }));
  if (!shown) {
    const file = path.join(workDir, `page-${Date.now()}-${Math.random().toString(16).slice(2)}.html`);
    fs.writeFileSync(file, markup);
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: PAGE_LOAD_TIMEOUT_MS });
  }
  timeline.mark('page_load');
  const settled = await page.evaluate(`(async () => {
    await document.fonts.ready;
    const fontErrors = [];
    // Iterated, not forEach: with page scripts off the browser runs no callback of ours.
    for (const f of document.fonts) if (f.status === 'error') fontErrors.push(f.family);
    ${browser.pageScripts ? CHART_FRAMES : ''}
    (${shrinkInfographicTexts})();
    (${cutEllipsisTexts})();
    (${uncropCoverPictures})();
    return { fontErrors, overflow: (${measureOverflow})(), textBoxes: ${textBoxes ? `(${measureTextBoxes})()` : '[]'}, surfaces: ${textBoxes ? `(${measureSurfaces})()` : '[]'} };
  })()`);
  timeline.mark('fonts_settled');
  return { page, ...settled };
}

const PAGE_LOAD_TIMEOUT_MS = 30000;

// Chart scripts of Smart slides draw synchronously; two frames later everything is painted.
const CHART_FRAMES = 'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));';

// Runs in the page: infographic labels are the renderer's own, so one that does not fit its room
// is set smaller (down to 60 %) rather than cut; only then may long words break.
function shrinkInfographicTexts() {
  const overflows = (box) => box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1;
  for (const box of document.querySelectorAll('.ig-text')) {
    const parts = [...box.children];
    const sizes = parts.map((p) => parseFloat(p.style.fontSize) || 14);
    for (let f = 0.95; overflows(box) && f >= 0.6; f -= 0.05) parts.forEach((p, i) => (p.style.fontSize = `${sizes[i] * f}px`));
    if (overflows(box)) box.style.overflowWrap = 'anywhere';
  }
}

// Runs in the page: shortens each ellipsis text until it fits its box, ending it with "…".
function cutEllipsisTexts() {
  for (const body of document.querySelectorAll('.text-body.ellipsis')) {
    const box = body.parentElement;
    const fits = () => body.scrollHeight <= box.clientHeight + 1;
    if (fits()) continue;
    const nodes = [];
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) nodes.push({ node: walker.currentNode, text: walker.currentNode.nodeValue });
    const total = nodes.reduce((a, n) => a + n.text.length, 0);
    const keep = (k) => {
      let left = k;
      nodes.forEach((n, i) => {
        const take = Math.max(0, Math.min(n.text.length, left));
        left -= take;
        const last = left <= 0 && take > 0 && (i === nodes.length - 1 || take < n.text.length || nodes.slice(i + 1).some((m) => m.text.length));
        n.node.nodeValue = n.text.slice(0, take) + (last && k < total ? '…' : '');
        if (take === 0) n.node.nodeValue = '';
      });
    };
    let lo = 0;
    let hi = total;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      keep(mid);
      if (fits()) lo = mid;
      else hi = mid - 1;
    }
    keep(lo);
  }
}

// Runs in the page: the text boxes whose content is taller or wider than their box.
function measureOverflow() {
  const out = [];
  for (const body of document.querySelectorAll('[data-fit]')) {
    const el = body.closest('[data-path]');
    const slide = body.closest('[data-slide]');
    const box = body.classList.contains('ig-text') ? body : body.parentElement.classList.contains('text-box') ? body.parentElement : el;
    if (!el || !box) continue;
    const boxW = box.clientWidth;
    const boxH = box.clientHeight;
    const needW = body.scrollWidth;
    const needH = body.classList.contains('ig-text') ? body.scrollHeight : Math.max(body.scrollHeight, body.offsetHeight);
    if (needH > boxH + 1 || needW > boxW + 1) {
      out.push({
        slide: Number(slide?.dataset.slide ?? 0),
        path: el.dataset.path,
        type: el.dataset.type,
        box: { width: boxW, height: boxH },
        content: { width: needW, height: needH },
      });
    }
  }
  return out;
}

// Runs in the page: every text box of the slide trees (a table's cells included) with its place
// on its slide's stage, the room its text takes, and the colour and size of its text, for checks
// of a layout's fit.
// Infographic labels are the renderer's own and are marked as such.
function measureTextBoxes() {
  const out = [];
  for (const body of document.querySelectorAll('[data-fit="text"], .ig-text')) {
    const el = body.closest('[data-path]');
    const slide = body.closest('[data-slide]');
    if (!el || !slide) continue;
    const box = body.parentElement.classList.contains('text-box') ? body.parentElement : body.classList.contains('ig-text') ? body : el;
    const stage = slide.getBoundingClientRect();
    const r = box.getBoundingClientRect();
    const scale = stage.width / slide.offsetWidth || 1;
    const cs = getComputedStyle(body);
    const text = body.textContent.trim();
    if (!text) continue;
    // The ink of the text: the union of its line boxes.
    const range = document.createRange();
    range.selectNodeContents(body);
    const ink = range.getBoundingClientRect();
    out.push({
      slide: Number(slide.dataset.slide ?? 0),
      path: el.dataset.path,
      type: el.dataset.type,
      renderer_label: body.classList.contains('ig-text'),
      box: { x: (r.left - stage.left) / scale, y: (r.top - stage.top) / scale, width: r.width / scale, height: r.height / scale },
      // Width as the browser measures overflow; height from the lines themselves, since a body
      // may be stretched to its box.
      content: { width: body.scrollWidth, height: Math.max(ink.height / scale, body.scrollHeight > body.clientHeight + 1 ? body.scrollHeight : 0) },
      color: cs.color,
      font_size: parseFloat(cs.fontSize) || 0,
      characters: text.length,
    });
  }
  // A table's cells are text boxes too: the cell is the box, its text the content.
  for (const cell of document.querySelectorAll('.table-box th, .table-box td')) {
    const el = cell.closest('[data-path]');
    const slide = cell.closest('[data-slide]');
    const text = cell.textContent.trim();
    if (!el || !slide || !text) continue;
    const stage = slide.getBoundingClientRect();
    const scale = stage.width / slide.offsetWidth || 1;
    const r = cell.getBoundingClientRect();
    const cs = getComputedStyle(cell);
    const pad = (a, b) => (parseFloat(cs[a]) || 0) + (parseFloat(cs[b]) || 0);
    const range = document.createRange();
    range.selectNodeContents(cell);
    const ink = range.getBoundingClientRect();
    out.push({
      slide: Number(slide.dataset.slide ?? 0),
      path: `${el.dataset.path} row ${cell.parentElement.rowIndex + 1} cell ${cell.cellIndex + 1}`,
      type: 'table-cell',
      renderer_label: false,
      box: { x: (r.left - stage.left) / scale, y: (r.top - stage.top) / scale, width: r.width / scale, height: r.height / scale },
      // The room inside the padding, as wide as a text box's body; the height from the lines.
      content: { width: Math.min(cell.scrollWidth, cell.clientWidth) - pad('paddingLeft', 'paddingRight'), height: ink.height / scale },
      color: cs.color,
      font_size: parseFloat(cs.fontSize) || 0,
      characters: text.length,
    });
  }
  return out;
}

// Runs in the page: the filled boxes (cards, bands, panels) and what is drawn on the slide
// (the ink of texts, pictures, charts, tables, infographics), each with its place on its
// slide's stage, for checks of how much of a card its content uses.
function measureSurfaces() {
  const out = [];
  const CONTENT = new Set(['image', 'chart', 'table', 'infographic']);
  for (const el of document.querySelectorAll('[data-path]')) {
    const slide = el.closest('[data-slide]');
    if (!slide) continue;
    const type = el.dataset.type;
    const stage = slide.getBoundingClientRect();
    const scale = stage.width / slide.offsetWidth || 1;
    const place = (r) => ({ x: (r.left - stage.left) / scale, y: (r.top - stage.top) / scale, width: r.width / scale, height: r.height / scale });
    let kind = null;
    let rect = null;
    if (type === 'container') {
      const bg = getComputedStyle(el).backgroundColor;
      if (bg && bg !== 'transparent' && !/rgba\([^)]*,\s*0\)$/.test(bg)) { kind = 'surface'; rect = el.getBoundingClientRect(); }
    } else if (CONTENT.has(type)) {
      kind = 'content';
      rect = el.getBoundingClientRect();
    } else if (type === 'text' || type === 'text-list') {
      const body = el.querySelector('[data-fit="text"]');
      if (body && body.textContent.trim()) {
        const range = document.createRange();
        range.selectNodeContents(body);
        kind = 'content';
        rect = range.getBoundingClientRect();
      }
    }
    if (kind && rect.width > 0 && rect.height > 0) out.push({ slide: Number(slide.dataset.slide ?? 0), path: el.dataset.path, type, kind, box: place(rect) });
  }
  return out;
}

function pageViewport(stage, width, height) {
  return { width: Math.round(width ?? stage.width), height: Math.round(height ?? stage.height), deviceScaleFactor: 1 };
}

// PDF: one page per slide at the stage size (1280x720 px is 960x540 pt), text kept as text.
export async function renderPdf(browser, sections, { workDir, outPath, fontCss, stage = STAGE, title, head = '', timeline = NO_TIMELINE }) {
  const { page, fontErrors, overflow } = await loadPage(browser, workDir, pageHtml(sections, { fontCss, stage, title, head }), pageViewport(stage), { timeline });
  const pdf = await printPage(page, stage);
  timeline.mark('print');
  fs.writeFileSync(outPath, pdf);
  timeline.mark('written');
  return { fontErrors, overflow };
}

// One page per slide at the stage size. The fonts have loaded by now (see loadPage), so nothing
// is waited for again. The bytes come back in the answer itself: read as a stream they cost two
// more round trips. `tagged`: the structure tree that lets readers follow the text, which a
// PDF only drawn to pictures does without.
const PRINT_TIMEOUT_MS = 60000;
const CSS_PX_PER_INCH = 96;
export async function printPage(page, stage, { tagged = true, timeoutMs = PRINT_TIMEOUT_MS } = {}) {
  const session = await tabSession(page);
  const { data } = await session.send(
    'Page.printToPDF',
    {
      transferMode: 'ReturnAsBase64',
      paperWidth: stage.width / CSS_PX_PER_INCH,
      paperHeight: stage.height / CSS_PX_PER_INCH,
      marginTop: 0,
      marginBottom: 0,
      marginLeft: 0,
      marginRight: 0,
      printBackground: true,
      preferCSSPageSize: true,
      generateTaggedPDF: tagged,
    },
    { timeout: timeoutMs },
  );
  return Buffer.from(data, 'base64');
}

// One PNG per slide at width x height; the stage is stretched to fill the picture. The slides
// are printed once and poppler draws the pages (see pdf_raster.js). `afterPrint`: called once
// the browser is no longer needed (a task ends it there, while poppler draws).
export async function renderPngs(browser, sections, { workDir, outPaths, fontCss, stage = STAGE, width, height, head = '', afterPrint = () => {} }) {
  const { page, fontErrors, overflow, textBoxes, surfaces } = await loadPage(browser, workDir, pageHtml(sections, { fontCss, stage, head }), pageViewport(stage), { textBoxes: true });
  const pdfFile = path.join(workDir, 'slides.pdf');
  fs.writeFileSync(pdfFile, await printPage(page, stage, { tagged: false }));
  const released = afterPrint();
  await rasterisePdf(pdfFile, outPaths, { width, height, pageSize: stage, workDir });
  await released;
  return { fontErrors, overflow, textBoxes, surfaces };
}

// The same pictures taken as screenshots of the page, one slide after another: what the
// printed pictures are checked against.
export async function screenshotPngs(browser, sections, { workDir, outPaths, fontCss, stage = STAGE, width, height, head = '' }) {
  const sx = width / stage.width;
  const sy = height / stage.height;
  const scaled = `.slide{transform:scale(${sx},${sy});transform-origin:0 0;margin-bottom:${height - stage.height}px;margin-right:${width - stage.width}px}`;
  const html = pageHtml(sections, { fontCss: fontCss + scaled, stage, head });
  const { page, fontErrors, overflow, textBoxes } = await loadPage(browser, workDir, html, pageViewport(stage, width, height), { textBoxes: true });
  for (let i = 0; i < sections.length; i++) {
    const png = await page.screenshot({ type: 'png', clip: { x: 0, y: i * height, width, height }, captureBeyondViewport: true, optimizeForSpeed: true });
    fs.writeFileSync(outPaths[i], png);
  }
  return { fontErrors, overflow, textBoxes };
}

// Pictures of single elements, alone on a transparent ground at their own (unrotated) size;
// `targets` are {slide, path} with `slide` the section's index. Returns data URIs by target.
export async function renderElementImages(browser, sections, targets, opts) {
  return (await drawTreeSlidesForPptx(browser, sections, targets, opts)).images;
}

// Runs in the page: what the PPTX takes from the page's layout (in stage pixels).
// - `tables`: the height of every row of every table, from the top of one row to the top of
//   the next (the last to the table's bottom), so that the rows add up to the table the page
//   drew, borders included. A PowerPoint row is as tall as it is told unless its text needs
//   more, so rows written at these heights stand where the page has them. With them, for each
//   cell of each row (in the row's order), the room its line leaves inside the cell's padding,
//   null for a cell without text or of several lines.
// - `edges`: for every text and list body, the room its line leaves before the right edge of
//   its box (a list's least over its items). A line that ends at the edge in the page
//   may not hold in a viewer whose advances add up a little wider (LibreOffice rounds each to a
//   whole pixel): its last word would go to a line of its own, and the text then passes its
//   box's foot. The PPTX widens such boxes (see widenedAtEdge). Only texts of one line are
//   measured (a list when each item is one line): in a text of several lines a wider box
//   could as well take up a word that the page sent to the next line.
function measureForPptx() {
  // The room left beside a node's text when it is one line (its fragments share a height),
  // else null.
  const slackOf = (node, room) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    const lines = [];
    for (const r of range.getClientRects()) {
      if (!(r.width > 0)) continue;
      const mid = (r.top + r.bottom) / 2;
      const line = lines.find((l) => mid >= l.top && mid <= l.bottom);
      if (line) {
        line.left = Math.min(line.left, r.left);
        line.right = Math.max(line.right, r.right);
      } else lines.push({ top: r.top, bottom: r.bottom, left: r.left, right: r.right });
    }
    return lines.length === 1 ? room - (lines[0].right - lines[0].left) : null;
  };
  const place = (node) => {
    const el = node.closest('[data-path]');
    const slide = node.closest('[data-slide]');
    if (!el || !slide) return null;
    return { slide: Number(slide.dataset.slide ?? 0), path: el.dataset.path, scale: slide.getBoundingClientRect().width / slide.offsetWidth || 1 };
  };
  const px = (v, scale) => (v === null ? null : Math.round((v / scale) * 100) / 100);
  const tables = [];
  for (const table of document.querySelectorAll('.table-box table')) {
    const at = place(table);
    if (!at) continue;
    const rows = [...table.rows];
    const tops = rows.map((r) => r.getBoundingClientRect().top);
    const bottom = table.getBoundingClientRect().bottom;
    const heights = rows.map((r, i) => px((i + 1 < rows.length ? tops[i + 1] : bottom) - tops[i], at.scale));
    const slacks = rows.map((r) =>
      [...r.cells].map((c) => {
        const cs = getComputedStyle(c);
        return px(slackOf(c, c.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0)), at.scale);
      }),
    );
    tables.push({ slide: at.slide, path: at.path, heights, slacks });
  }
  const edges = [];
  for (const body of document.querySelectorAll('.text-box > .text-body, .text-body.list')) {
    const at = place(body);
    if (!at) continue;
    const parts = body.classList.contains('list') ? [...body.querySelectorAll('.item-text')] : [body];
    const slacks = parts.map((p) => slackOf(p, p.getBoundingClientRect().width));
    if (slacks.length && slacks.every((v) => v !== null)) edges.push({ slide: at.slide, path: at.path, slack: px(Math.min(...slacks), at.scale) });
  }
  return { tables, edges };
}

// What the PPTX of tree slides takes from the page: a picture of each target element (null
// where it drew nothing), the rows of its tables, per slide { path: { heights: [px, ...],
// slacks: [[px, ...], ...] } }, and
// the room the lines of its texts leave at their right edge, per slide { path: px }. The page
// is loaded only when there is something to take. `measure`: whether any slide has a table or
// a text.
export async function drawTreeSlidesForPptx(browser, sections, targets, { workDir, fontCss, stage = STAGE, scale = 2, measure = false }) {
  const tableRows = sections.map(() => ({}));
  const textEdges = sections.map(() => ({}));
  if (!targets.length && !measure) return { images: [], tableRows, textEdges };
  const { page } = await loadPage(browser, workDir, pageHtml(sections, { fontCss, stage }), pageViewport(stage));
  if (measure) {
    const { tables, edges } = await page.evaluate(measureForPptx);
    for (const t of tables) if (tableRows[t.slide]) tableRows[t.slide][t.path] = { heights: t.heights, slacks: t.slacks };
    for (const t of edges) if (textEdges[t.slide]) textEdges[t.slide][t.path] = t.slack;
  }
  const out = [];
  for (const t of targets) {
    const rect = await page.evaluate(
      (slideIndex, elPath) => {
        const section = document.querySelector(`[data-slide="${slideIndex}"]`);
        const el = section && [...section.querySelectorAll('[data-path]')].find((e) => e.dataset.path === elPath);
        if (!el) return null;
        document.querySelectorAll('[data-isolated]').forEach((e) => {
          e.style.visibility = '';
          e.style.transform = e.dataset.isolated;
          e.removeAttribute('data-isolated');
        });
        document.querySelectorAll('.slide').forEach((s) => {
          s.style.visibility = 'hidden';
          s.style.background = 'transparent';
        });
        el.dataset.isolated = el.style.transform || '';
        el.style.visibility = 'visible';
        el.style.transform = 'none';
        const r = el.getBoundingClientRect();
        return { x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height };
      },
      t.slide,
      t.path,
    );
    if (!rect || rect.width < 1 || rect.height < 1) {
      out.push(null);
      continue;
    }
    const data = await page.screenshot({ type: 'png', omitBackground: true, clip: { ...rect, scale }, captureBeyondViewport: true, encoding: 'base64' });
    out.push(`data:image/png;base64,${data}`);
  }
  return { images: out, tableRows, textEdges };
}

// Smart slides for an editable PPTX: the texts that can be text boxes, measured where the
// browser laid them out, and a picture of each slide with those texts left out (the texts that
// cannot be boxes stay in the picture). One entry per section, in order.
export async function renderSmartSlidesForPptx(browser, sections, { workDir, fontCss, stage = STAGE, head = '' }) {
  if (!sections.length) return [];
  const { page } = await loadPage(browser, workDir, pageHtml(sections, { fontCss, stage, head }), pageViewport(stage));
  const texts = await page.evaluate(measureSmartTexts);
  const out = [];
  for (let i = 0; i < sections.length; i++) {
    const data = await page.screenshot({ type: 'png', clip: { x: 0, y: i * stage.height, width: stage.width, height: stage.height }, captureBeyondViewport: true, encoding: 'base64' });
    out.push({ image: `data:image/png;base64,${data}`, texts: texts[i] ?? [] });
  }
  return out;
}
