// A page of the renderer's own, drawn and printed once in a spare tab before any task has it.
// A fresh renderer process does a good part of its work only the first time it meets it: the
// style engine and its default sheets, the built-in fonts found, opened and shaped, the first
// SVG picture and the first layout of each kind, the PDF writer and its font subsetting. A task
// whose tab has drawn this page meets all of that done; it shares nothing with any other task,
// since the page is always this one and holds nothing of a deck.
//
// It is served from memory at an address that names no file, only while the spare warms up
// (see shared_browser.mjs); a task's own checks refuse it.

import { printPage } from './pages.js';
import { STAGE, pageHtml, slideSection } from './slide_html.js';

export const WARM_PAGE_URL = 'file:///quorvalen-export-warm-page/page.html';

const ICON = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z"/></svg>').toString('base64')}`;
// A 16x16 JPEG of one colour: the picture decoder and the PDF's passed-through JPEG data.
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFAEBAAAAAAAAAAAAAAAAAAAABf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/AJYBka//2Q==';

const run = (text, font) => (font ? { text, font } : { text });
const text = (x, y, w, h, runs, extra = {}) => ({ type: 'text', position: { x, y }, size: { width: w, height: h }, runs, ...extra });

// What most slides are made of, in the built-in fonts: text in its faces, a list, a table, a
// chart, shapes, a formula, a picture and an icon.
function warmSlide() {
  return {
    elements: [
      text(40, 20, 1200, 70, [run('Warm '), run('page', { bold: true }), run(' in '), run('italic', { italic: true })], { font: { size: 40 } }),
      { type: 'text-list', position: { x: 40, y: 110 }, size: { width: 560, height: 160 }, font: { size: 22 }, marker: 'bullet', items: [[run('First point')], [run('Second '), run('point', { bold: true })]] },
      { type: 'table', position: { x: 40, y: 300 }, size: { width: 560, height: 150 }, columns: [{ runs: [run('Name')] }, { runs: [run('Value')] }], rows: [[{ runs: [run('One')] }, { runs: [run('1.0')] }]] },
      { type: 'chart', position: { x: 640, y: 110 }, size: { width: 600, height: 340 }, chart_type: 'bar', title: 'Chart', categories: ['A', 'B'], series: [{ name: 'S', values: [3, 5] }], legend: true, data_labels: 'top' },
      { type: 'container', position: { x: 40, y: 480 }, size: { width: 400, height: 100 }, fill: { color: '#DBEAFE' }, border_radius: { tl: 12, tr: 12, bl: 12, br: 12 }, shadow: { color: '#000000', blur: 12, opacity: 0.2, offset_y: 4 }, child: text(0, 0, 400, 100, [run('Card')], { font: { size: 20 } }) },
      { type: 'vector', shape: 'ellipse', closed: true, points: [{ x: 480, y: 480 }, { x: 580, y: 580 }], fill: { color: '#10B981' }, stroke: { color: '#065F46', width: 3 } },
      { type: 'math', position: { x: 640, y: 480 }, size: { width: 300, height: 80 }, latex: 'x^2 + \\frac{a}{b}', display_mode: true, font: { size: 24 } },
      { type: 'image', position: { x: 980, y: 480 }, size: { width: 120, height: 90 }, data: JPEG, fit: 'cover', is_icon: false },
      { type: 'image', position: { x: 1140, y: 480 }, size: { width: 64, height: 64 }, data: ICON, color: '#F59E0B', is_icon: true },
    ],
  };
}

let built = null;
export function warmPageHtml() {
  built ??= pageHtml([slideSection(warmSlide(), { index: 0 })], { title: 'Warm page' });
  return built;
}

// Draws the warm page in `page` (a tab whose request checks serve it, see checkRequests) as a
// PDF export would: loaded, its fonts settled, printed; the PDF is thrown away.
export async function warmTab(page) {
  await page.goto(WARM_PAGE_URL, { waitUntil: 'load', timeout: 30000 });
  await page.evaluate('document.fonts.ready.then(() => document.body.scrollHeight)');
  await printPage(page, STAGE);
}
