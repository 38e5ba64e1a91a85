// "export": the deck read through the API, drawn as a PDF (one page per slide, text kept as
// text) or written as an editable PPTX by the PPTX module, with pictures of the elements that
// module cannot make native.

import fs from 'node:fs';
import path from 'node:path';
import { startBrowser, withBrowser } from '../render/browser.js';
import { fontFaceCss } from '../render/fonts.js';
import { resolveImageSources } from '../render/image_sources.js';
import { keepPicturesWithinBudget, pictureBudgetFromEnv } from '../render/picture_budget.js';
import { drawTreeSlidesForPptx, renderPdf, renderSmartSlidesForPptx } from '../render/pages.js';
import { slideSection, smartSlideSection, STAGE } from '../render/slide_html.js';
import { inlineSmartSlides, smartPageHead } from '../render/smart_page.js';
import { prepareSlideTree, treeFontFamilies } from '../render/slide_style.js';
import { assetFetcher, assetResolver, exportTarget, fetchDeck, fetchedOnce, imageResolver } from './deck_api.js';
import { deckThemeMapping, fontsWithTheme } from './deck_theme.js';
import { embeddedFontFaces } from './embedded_font_faces.js';
import { giveChartsTextWidths } from './chart_text_widths.js';
import { appDataDirectory, fileBaseName, withWorkFolder } from './folders.js';
import { NO_TIMELINE } from './timeline.js';
import { walkLayout } from '../pptx_export/layout_walk.js';

// Slides in index order; a smart slide is one whose stored HTML stands in for a tree.
export function deckSlides(deck) {
  const slides = [...deck.slides].filter((s) => s && typeof s === 'object');
  slides.sort((a, b) => (Number(a.index) || 0) - (Number(b.index) || 0));
  return slides.map((s) => {
    const html = typeof s.html_content === 'string' && s.html_content.trim() ? s.html_content : null;
    const layout = s.ui && typeof s.ui === 'object' ? s.ui : null;
    return {
      layout: html && (s.layout === 'smart-html' || !layout) ? null : layout ?? { components: [] },
      html: html && (s.layout === 'smart-html' || !layout) ? html : null,
      notes: typeof s.speaker_note === 'string' && s.speaker_note.trim() ? s.speaker_note : null,
    };
  });
}

async function loadPptxModule() {
  try {
    return await import('../pptx_export/index.js');
  } catch (err) {
    throw new Error(`the PPTX export module is not available: ${err.message}`);
  }
}

// Writes beside the target and renames, so a reader never sees half a file.
function atomicTarget(outPath) {
  return `${outPath}.part-${process.pid}`;
}

// Families the slide trees name that neither the deck's fonts nor the renderer's own carry.
const BUILT_IN_FAMILIES = new Set(['dejavu sans', 'dejavu serif', 'dejavu sans mono', 'sans-serif', 'serif', 'monospace', 'cambria math']);
function unknownFamilies(slides, fonts) {
  const known = new Set(Object.keys(fonts && typeof fonts === 'object' ? fonts : {}).map((k) => k.toLowerCase()));
  const out = new Set();
  for (const s of slides) if (s.layout) for (const f of treeFontFamilies(s.layout)) if (!known.has(f.toLowerCase()) && !BUILT_IN_FAMILIES.has(f.toLowerCase())) out.add(f);
  return [...out];
}

// The document's title property: the deck's title as the file name has it (trimmed, white
// space collapsed), else the file's base name the server chose.
export function documentTitle(deck, task) {
  const own = typeof deck.title === 'string' ? deck.title.replace(/\s+/g, ' ').trim() : '';
  return own || fileBaseName(task.title);
}

// The folder the file is written into: the task's own (`outputFolder`, made by the server
// directly below the exports folder, so that exports of one title never share a file), else the
// exports folder itself.
export function outputFolder(task, exportsDir) {
  if (task.outputFolder === undefined || task.outputFolder === null) return exportsDir;
  if (typeof task.outputFolder !== 'string') throw new Error('outputFolder must be a path');
  // Compared with links resolved: the server names the folder by its real path.
  const folder = fs.realpathSync(path.resolve(task.outputFolder));
  if (path.dirname(folder) !== fs.realpathSync(exportsDir)) throw new Error('outputFolder must lie directly in the exports folder');
  if (!fs.statSync(folder).isDirectory()) throw new Error('outputFolder is not a folder');
  return folder;
}

// `browser`: a launch already under way (startBrowser), used instead of starting one here.
// `timeline`: marks the end of each step (see timeline.js).
export async function exportDeck(task, { env = process.env, log = () => {}, browser, timeline = NO_TIMELINE } = {}) {
  const format = task.format === 'pptx' ? 'pptx' : task.format === 'pdf' ? 'pdf' : null;
  if (!format) throw new Error(`unknown export format: ${task.format}`);
  const exportsDir = path.join(appDataDirectory(env), 'exports');
  fs.mkdirSync(exportsDir, { recursive: true });
  const outPath = path.join(outputFolder(task, exportsDir), `${fileBaseName(task.title)}.${format}`);
  const target = exportTarget(task, env);
  // The browser starts while the deck is read and its pictures and fonts fetched.
  const started = browser ?? startBrowser({ env });
  try {
    return await exportWith(started, task, { env, log, format, outPath, target, timeline });
  } catch (err) {
    await started.abandon();
    throw err;
  }
}

async function exportWith(started, task, { env, log, format, outPath, target, timeline }) {
  const deck = await fetchDeck(target);
  timeline.mark('deck');
  const warnings = [];
  const mapping = await deckThemeMapping(deck, target, warnings);
  timeline.mark('theme');
  // A picture on several slides (a template's placeholder, an icon used twice) is read once.
  const fetchAsset = fetchedOnce(assetFetcher(target));
  const resolveImage = imageResolver(fetchAsset, target.pictures);
  const resolveAsset = assetResolver(fetchAsset, target.pictures);
  const title = documentTitle(deck, task);
  const deckFonts = fontsWithTheme(deck.fonts, mapping);
  const partial = atomicTarget(outPath);
  // The page and the PPTX's embedded fonts read the same font files: each is fetched once.
  const fontBytes = async (src) => (await fetchAsset(src))?.bytes ?? null;
  const report = await withWorkFolder(env, async (workDir) => {
    // The font files and the pictures are read from the API at the same time.
    const fontsRead = fontFaceCss(deckFonts, workDir, { warnings, localFiles: false, fetchAsset: fontBytes }).then((f) => {
      timeline.mark('fonts');
      return f;
    });
    fontsRead.catch(() => {});
    const slides = await Promise.all(
      deckSlides(deck).map(async (s) => ({
        ...s,
        layout: s.layout ? prepareSlideTree(await resolveImageSources(s.layout, resolveImage), { mapping, warnings }) : null,
        html: s.html !== null ? (await inlineSmartSlides([s.html], resolveAsset))[0] : null,
      })),
    );
    keepPicturesWithinBudget(slides, pictureBudgetFromEnv(env), warnings);
    await giveChartsTextWidths(slides.map((s) => s.layout), deckFonts, fontBytes);
    timeline.mark('pictures');
    const smart = await smartPageHead(slides.filter((s) => s.html !== null).map((s) => s.html));
    timeline.mark('utility_css');
    const unknown = unknownFamilies(slides, deckFonts);
    if (unknown.length) warnings.push(`fonts the deck does not carry are drawn in a fallback font: ${unknown.slice(0, 10).join(', ')}`);
    const sections = slides.map((s, i) => (s.html !== null ? smartSlideSection(s.html, { index: i }) : slideSection(s.layout, { index: i })));
    timeline.mark('sections');
    const fonts = await fontsRead;
    // Page scripts run only for the chart scripts of Smart slides; the renderer's own measuring
    // goes through the DevTools protocol and works without them.
    return withBrowser(started.launching, async (browser) => {
      timeline.mark('browser');
      browser.pageScripts = smart.scripts;
      browser.allowFolder(workDir);
      if (format === 'pdf') {
        const r = await renderPdf(browser, sections, { workDir, outPath: partial, fontCss: fonts.css, title, head: smart.head, timeline });
        return { ...r, warnings };
      }
      const pptx = await loadPptxModule();
      const deckOut = await pptxDeck(browser, pptx, slides, sections, { workDir, fontCss: fonts.css, title, fonts: deckFonts, head: smart.head });
      // A family whose file the page could not read has had its warning and is not tried again.
      const loaded = new Set(fonts.families.map((f) => f.toLowerCase()));
      const used = new Set(slides.flatMap((s) => (s.layout ? [...treeFontFamilies(s.layout)] : [])).filter((f) => loaded.has(f.toLowerCase())));
      deckOut.embeddedFonts = await embeddedFontFaces(deckFonts, used, fontBytes, warnings);
      await pptx.writePptx(deckOut, partial);
      return { fontErrors: [], overflow: [], warnings };
    });
  });
  timeline.mark('closed');
  fs.renameSync(partial, outPath);
  log(report);
  return { path: outPath, text_overflow: report.overflow, warnings: report.warnings };
}

// The deck as the PPTX module takes it: smart slides as their texts (boxes measured in the
// page) over a picture of the rest of the slide, and for tree slides pictures of the elements
// the module asks for, the heights of their tables' rows as the page drew them and the room
// their texts' lines leave at the right edge.
export async function pptxDeck(browser, pptx, slides, sections, { workDir, fontCss, title, fonts, head = '' }) {
  const smart = slides.map((s, i) => (s.html !== null ? i : -1)).filter((i) => i >= 0);
  const smartDrawn = new Map();
  if (smart.length) {
    const drawn = await renderSmartSlidesForPptx(browser, smart.map((i, k) => sections[i].replace(/data-slide="\d+"/, `data-slide="${k}"`)), { workDir, fontCss, head });
    smart.forEach((i, k) => smartDrawn.set(i, drawn[k]));
  }
  const targets = [];
  slides.forEach((s, i) => {
    if (!s.layout || typeof pptx.elementsNeedingImages !== 'function') return;
    for (const p of pptx.elementsNeedingImages(s.layout) || []) targets.push({ slide: i, path: Array.isArray(p) ? p.join('.') : String(p) });
  });
  const MEASURED = new Set(['table', 'text', 'text-list']);
  const measure = slides.some((s) => s.layout && walkLayout(s.layout).some((it) => MEASURED.has(it.element.type)));
  const { images, tableRows, textEdges } = await drawTreeSlidesForPptx(browser, sections, targets, { workDir, fontCss, measure });
  const elementImages = slides.map(() => ({}));
  targets.forEach((t, k) => {
    if (images[k]) elementImages[t.slide][t.path] = images[k];
  });
  return {
    width: STAGE.width,
    height: STAGE.height,
    title,
    fonts: fonts ?? null,
    slides: slides.map((s, i) => ({
      layout: s.layout,
      notes: s.notes,
      html: s.html,
      image: smartDrawn.get(i)?.image ?? null,
      texts: smartDrawn.get(i)?.texts ?? [],
      elementImages: elementImages[i],
      tableRows: tableRows[i] ?? {},
      textEdges: textEdges[i] ?? {},
    })),
  };
}
