// Editable PPTX export of a deck of slide trees.
//
// writePptx(deck, outPath): deck = { width, height, title, fonts, embeddedFonts (see
// embedded_fonts.js), slides: [{ layout, notes,
// html, image, texts, elementImages, tableRows, textEdges }] } with sizes in stage pixels (`image` and `texts`: a
// Smart slide's picture and its measured texts, see smart_slide.js). Text, tables, charts,
// shapes and pictures become native, editable PowerPoint objects; elements that have no native form
// (icons, SVG, formulas) are placed as the pictures the renderer drew for
// them: elementsNeedingImages(layout) names them, and slides[i].elementImages maps each
// name (its path of JSON keys joined by ".") to a PNG data URI. slides[i].tableRows maps a
// table's name the same way to its rows as the page drew them ({ heights, slacks }, header first),
// and slides[i].textEdges a text's or a list's name to the room its lines leave at the right
// edge in the page. Pictures come as data URIs;
// local files are read only below deck.localImageRoots (absent: none), outside URLs never.

import fsSync from 'node:fs';
import fs from 'node:fs/promises';
import path from 'node:path';
import PptxGenJS from 'pptxgenjs';

import { addChart, mendChartParts } from './charts.js';
import { drawInfographic } from './infographics.js';
import { fitCrop, isSvgSource, loadImage } from './images.js';
import { applyFontScales, fallbackFit, paragraphsOf, trackFontScales } from './autofit.js';
import { addEmbeddedFonts } from './embedded_fonts.js';
import { deckFontMetrics, FALLBACK_METRICS } from './font_metrics.js';
import { addSmartSlide } from './smart_slide.js';
import { pathKey, walkLayout } from './layout_walk.js';
import { fillOptions, geometryOptions, lineOptions, shadowOptions } from './style.js';
import { cellSpan } from '../render/text.js';
import { fixParagraphProperties } from './paragraph_xml.js';
import { alignOptions, joinParagraphs, lineSpacingOptions, mergeFont, runFontOptions, runText, runsToTextObjects } from './text.js';
import { hexColor, inches, isNum, points } from './units.js';
import { EDGE_TOUCH_PX, edgeAllowancePx, firstLinePlacement, placedBox, widenedAtEdge } from './text_placement.js';
import { vectorShape } from './vectors.js';

const DRAWN_KINDS = new Set(['text', 'container', 'image', 'text-list', 'table', 'vector', 'chart', 'infographic', 'flex', 'grid', 'group', 'list-view', 'grid-view']);

function needsImage(el) {
  if (!el || typeof el !== 'object') return false;
  if (el.type === 'image') return el.is_icon === true || isSvgSource(el.data) || (typeof el.clip_path === 'string' && el.clip_path.trim() !== '');
  return !DRAWN_KINDS.has(el.type);
}

// The elements of one slide tree that the PPTX carries as pictures, as paths of JSON keys
// from the layout root (e.g. ["components", 0, "elements", 2]).
export function elementsNeedingImages(layout) {
  return walkLayout(layout).filter((it) => needsImage(it.element)).map((it) => it.path);
}

function nameOf(el) {
  return typeof el.name === 'string' && el.name ? { objectName: el.name } : {};
}

function boxOptions(b) {
  return { x: inches(b.x), y: inches(b.y), w: inches(Math.max(b.w, 0)), h: inches(Math.max(b.h, 0)) };
}

// The renderer's placeholder: a dashed 2 px border, 4 px of padding and a centred 13 px
// label in its fallback face.
const PLACEHOLDER_FONT = { family: 'DejaVu Sans', size: 13, line_height: 1.2, color: '#4B5563' };
const PLACEHOLDER_INSET = 6;

function placeholder(slide, pptx, b, label) {
  const { shift } = firstLinePlacement(PLACEHOLDER_FONT, () => FALLBACK_METRICS);
  const pad = points(PLACEHOLDER_INSET);
  const moved = Math.round(points(shift) * 100) / 100;
  slide.addText([{ text: label, options: { ...runFontOptions(PLACEHOLDER_FONT), ...lineSpacingOptions(PLACEHOLDER_FONT), align: 'center' } }], {
    ...boxOptions(b),
    shape: pptx.ShapeType.rect,
    fill: { color: 'F3F4F6' },
    line: { color: '9CA3AF', width: points(2), dashType: 'dash' },
    align: 'center',
    valign: 'middle',
    margin: [pad, pad, pad + moved, pad - moved],
  });
}

function addPicture(slide, b, img, el, extra = {}) {
  const o = { ...boxOptions(b), data: img.data, ...geometryOptions(el), ...nameOf(el), ...extra };
  if (isNum(el.opacity) && el.opacity < 1) o.transparency = Math.round((1 - Math.max(0, el.opacity)) * 100);
  const crop = fitCrop(el.fit || 'cover', img.size, b, el);
  if (crop) {
    o.w = inches(crop.imgW);
    o.h = inches(crop.imgH);
    o.sizing = { type: 'crop', x: inches(crop.x), y: inches(crop.y), w: inches(crop.w), h: inches(crop.h) };
  }
  const radius = el.border_radius;
  if (radius && [radius.tl, radius.tr, radius.bl, radius.br].every((r) => isNum(r) && r >= Math.min(b.w, b.h) / 2 - 0.5)) o.rounding = true;
  slide.addImage(o);
}

// The renderer's page sets text at a line height of 1.2 where the font gives none.
const PAGE_FONT = { size: 16, line_height: 1.2 };

function textBoxOptions(el, b) {
  const font = mergeFont(PAGE_FONT, el.font);
  const o = { ...boxOptions(b), margin: 0, valign: 'top', wrap: true, ...alignOptions(el.alignment), ...geometryOptions(el), ...nameOf(el) };
  const fill = fillOptions(el.fill);
  if (fill) o.fill = fill;
  const line = lineOptions(el.stroke);
  if (line) o.line = line;
  const shadow = shadowOptions(el.shadow);
  if (shadow) o.shadow = shadow;
  Object.assign(o, lineSpacingOptions(font));
  return o;
}

// pptxgenjs options of a box's autofit (see autofit.js); `fontScale` is read back by
// trackFontScales.
// A scaled box that fits only with its lines closer takes a proportional line spacing: an
// exact one would keep the full line pitch under the smaller text and still overflow.
function autofitOptions(fit, font) {
  if (!fit) return {};
  const o = { fit: 'shrink', fontScale: fit.scale };
  const lh = font?.line_height;
  if (!fit.keepsPitch && isNum(lh) && lh > 0 && lh <= 2) Object.assign(o, { lineSpacing: undefined, lineSpacingMultiple: lh });
  return o;
}

// The font the body's first line is set in: the element's, overlaid by its first run's.
function firstLineFont(baseFont, runs) {
  const first = Array.isArray(runs) ? runs.find((r) => r && typeof r === 'object') : null;
  return mergeFont(mergeFont(PAGE_FONT, baseFont), first?.font);
}

// Moves the body to where the renderer's first line is (see text_placement.js). A box whose
// lines the viewer closes up under its scale lays them out by its own rule, so it is left as
// it is; one that keeps its pitch keeps its lines where the page has them.
// A turned box is not grown: growing it would move the centre it turns about.
function placeBody(o, font, fit, metricsOf) {
  if (fit && !fit.keepsPitch) return o;
  const placement = firstLinePlacement(font, metricsOf ?? (() => FALLBACK_METRICS));
  if (o.rotate || o.flipH || o.flipV) placement.overhang = 0;
  return placedBox(o, placement);
}

// `slack`: the room the page's widest line leaves at the right edge (see widenedAtEdge).
function addTextElement(slide, el, b, metricsOf, slack) {
  const fit = fallbackFit(paragraphsOf([el.runs], el.font), b);
  const font = firstLineFont(el.font, el.runs);
  const o = widenedAtEdge(placeBody({ ...textBoxOptions(el, b), ...autofitOptions(fit, el.font) }, font, fit, metricsOf), slack, font.size);
  const para = {};
  if (o.align) para.align = o.align;
  if (o.lineSpacing) para.lineSpacing = o.lineSpacing;
  if (o.lineSpacingMultiple) para.lineSpacingMultiple = o.lineSpacingMultiple;
  slide.addText(runsToTextObjects(el.runs, el.font, para), o);
}

// A formula box carries its source (see text.js). A source laid out over several lines (an
// environment's rows) reads as written only from the left, so it is centred only when the
// element asks for it.
function addMath(slide, el, b) {
  const run = { type: 'latex', latex: typeof el.latex === 'string' ? el.latex : '' };
  const lines = runText(run).includes('\n');
  const o = textBoxOptions({ ...el, alignment: el.alignment || { horizontal: lines ? 'left' : 'center', vertical: 'middle' } }, b);
  slide.addText(runsToTextObjects([run], mergeFont({ family: 'Cambria Math' }, el.font), o.align ? { align: o.align } : {}), o);
}

// The renderer's list: a marker ("•" or "1.", "2.", ...), `marker_gap` (10) between marker
// and text and `gap` (8) between items; each item's text starts after its own marker. Each
// item is one paragraph with a hanging indent as wide as its marker and the gap, so wrapped
// lines start under the item's text. The marker's width is its advance in the list's face;
// without the face's data, an estimate.
const BULLET_EM = 0.35;
const DIGIT_EM = 0.55;

export function markerText(marker, i) {
  const kind = marker ?? 'bullet';
  if (kind === 'number') return `${i + 1}.`;
  return kind === 'bullet' ? '\u2022' : '';
}

export function markerIndentPx(el, i, metricsOf = () => FALLBACK_METRICS) {
  const font = mergeFont(PAGE_FONT, el.font);
  const gap = isNum(el.marker_gap) ? Math.max(0, el.marker_gap) : 10;
  const mark = markerText(el.marker, i);
  if (!mark) return 0;
  const advance = metricsOf(font).advance(mark);
  if (isNum(advance)) return advance * font.size + gap;
  return (el.marker === 'number' ? mark.length * DIGIT_EM : BULLET_EM) * font.size + gap;
}

function addTextList(slide, el, b, metricsOf, slack) {
  const items = Array.isArray(el.items) ? el.items : [];
  const indents = items.map((_, i) => markerIndentPx(el, i, metricsOf));
  const indentPx = Math.max(0, ...indents);
  const gapPx = isNum(el.gap) ? Math.max(0, el.gap) : 8;
  const fit = fallbackFit(paragraphsOf(items.map((it) => (Array.isArray(it) ? it : it?.runs)), el.font), { w: b.w - indentPx, h: b.h }, { gap: gapPx });
  const firstRuns = Array.isArray(items[0]) ? items[0] : items[0]?.runs;
  const font = firstLineFont(el.font, firstRuns);
  const o = widenedAtEdge(placeBody({ ...textBoxOptions(el, b), ...autofitOptions(fit, el.font) }, font, fit, metricsOf), slack, font.size);
  const gapPt = points(gapPx);
  const paragraphs = items.map((item, i) => {
    const runs = Array.isArray(item) ? item : Array.isArray(item?.runs) ? item.runs : [];
    const indent = points(indents[i]);
    const para = {};
    if (el.marker === 'number') para.bullet = { type: 'number', indent };
    else if (markerText(el.marker, i)) para.bullet = { indent };
    if (gapPt && i > 0) para.paraSpaceBefore = gapPt;
    if (o.align) para.align = o.align;
    if (o.lineSpacing) para.lineSpacing = o.lineSpacing;
    if (o.lineSpacingMultiple) para.lineSpacingMultiple = o.lineSpacingMultiple;
    return runsToTextObjects(runs, el.font, para);
  });
  const objs = joinParagraphs(paragraphs);
  slide.addText(objs.length ? objs : [{ text: '' }], o);
}

// A side of a cell as the renderer's table draws it: the cell's own border of that side, else
// its stroke, else the page's 1 px grey line (a border or stroke without a width is not one,
// and one without a colour is black). A border of one side never takes the others away.
const CELL_LINE = { color: '#D1D5DB', width: 1 };
const HEADER_FILL = '#E5E7EB';
const usableStroke = (s) => (s && typeof s === 'object' && isNum(s.width) && s.width > 0 ? s : null);

function cellBorder(stroke) {
  return { type: Array.isArray(stroke.dash) && stroke.dash.length ? 'dash' : 'solid', pt: points(stroke.width), color: hexColor(stroke.color) ?? '000000' };
}

export function cellSides(cell) {
  const borders = cell?.borders && typeof cell.borders === 'object' ? cell.borders : {};
  const all = usableStroke(cell?.stroke) ?? CELL_LINE;
  return ['top', 'right', 'bottom', 'left'].map((side) => usableStroke(borders[side]) ?? all);
}

// A cell is set as the renderer's table sets it: 8 px padding, the text in the middle, lines
// on the page's pitch; its text is moved like a text box's body (see placeBody), through the
// top and bottom margins. The borders are collapsed, so each cell gives half of its side
// borders' width to the line it shares and sets its text inside the other half.
function tableCell(cell, header, metricsOf = () => FALLBACK_METRICS, slack = null) {
  const c = cell && typeof cell === 'object' ? cell : { runs: [] };
  const font = mergeFont(header ? { bold: true } : {}, c.font);
  const { shift } = firstLinePlacement(firstLineFont(font, c.runs), metricsOf);
  const pad = points(CELL_MARGIN);
  const moved = Math.round(points(shift) * 100) / 100;
  const sides = cellSides(c);
  const aligned = alignOptions(c.alignment);
  // A cell whose lines end at its right edge in the page gives them the room of a text box
  // widened there (see widenedAtEdge), from the inset away from the side they are aligned to.
  const widened = isNum(slack) && slack < EDGE_TOUCH_PX ? points(edgeAllowancePx(firstLineFont(font, c.runs).size)) : 0;
  const share = aligned.align === 'right' ? [0, 1] : aligned.align === 'center' ? [0.5, 0.5] : [1, 0];
  const [right, left] = [sides[1], sides[3]].map((s, k) => Math.round(Math.max(0, pad + points(s.width) / 2 - widened * share[k]) * 100) / 100);
  // pptxgenjs reads a first margin below 1 as inches.
  const top = Math.max(1, pad - moved);
  const options = { margin: [top, right, pad + (pad - top), left], valign: 'middle', ...aligned };
  // A header cell without a fill of its own has the page's grey one.
  const fill = fillOptions(c.color) ?? (header ? fillOptions({ color: HEADER_FILL }) : null);
  if (fill) options.fill = fill;
  options.border = sides.map(cellBorder);
  const para = { ...(options.align ? { align: options.align } : {}), ...lineSpacingOptions(mergeFont(PAGE_FONT, font)) };
  return { text: runsToTextObjects(c.runs, font, para), options };
}

// Rows of cells with their spans laid on the grid: the number of grid columns, and each row
// filled up with empty cells where neither its own cells nor a cell spanning down from above
// reach (pptxgenjs, like PowerPoint, expects covered cells to be left out).
export function tableGrid(rows) {
  const covered = [];
  const placed = rows.map((row, r) => {
    covered[r] ??= new Set();
    let col = 0;
    const cells = row.map((cell) => {
      while (covered[r].has(col)) col++;
      const cs = cellSpan(cell, 'col_span');
      const rs = cellSpan(cell, 'row_span');
      for (let dr = 0; dr < rs; dr++) for (let dc = 0; dc < cs; dc++) (covered[r + dr] ??= new Set()).add(col + dc);
      col += cs;
      return cell;
    });
    return cells;
  });
  const ncols = Math.max(1, ...covered.slice(0, rows.length).map((c) => (c.size ? Math.max(...c) + 1 : 0)));
  return {
    ncols,
    rows: placed.map((cells, r) => {
      const free = Array.from({ length: ncols }, (_, c) => c).filter((c) => !covered[r].has(c)).length;
      return [...cells, ...Array(free).fill(undefined)];
    }),
  };
}

// Where no page measured the rows (the writer used on its own): the height a row's text needs
// (as the PDF's table draws it, 8 px cell margins), rows as tall as their tallest cell, not an
// equal share of the element's box. PowerPoint and LibreOffice grow a row whose text needs
// more, never shrink one, so the estimate errs short: an average glyph of half the font size.
// A guess by glyph counts drifts from the drawn lines (narrow letters, a larger header), which
// is why an export writes the measured heights.
const CELL_MARGIN = 8;
export function naturalRowHeight(cells, colW, header) {
  let tallest = 0;
  for (const c of cells) {
    if (!c || typeof c !== 'object') continue;
    const size = isNum(c.font?.size) ? c.font.size : 16;
    const lh = isNum(c.font?.line_height) ? c.font.line_height : 1.2;
    const text = (Array.isArray(c.runs) ? c.runs : []).map((r) => (typeof r?.text === 'string' ? r.text : '')).join('');
    const span = cellSpan(c, 'col_span');
    const room = Math.max(1, colW * span - 2 * CELL_MARGIN);
    const lines = text.split('\n').reduce((n, part) => n + Math.max(1, Math.ceil((part.length * size * (header ? 0.55 : 0.5)) / room)), 0);
    tallest = Math.max(tallest, lines * size * lh);
  }
  return Math.ceil((tallest || 16 * 1.2) + 2 * CELL_MARGIN + 1);
}

// `drawn`: the rows as the page drew them (see drawTreeSlidesForPptx): their heights, and the
// room each cell's lines leave at its right edge, which a cell whose lines end there gets
// through its right inset (see widenedAtEdge). The estimate stands in where the writer is used
// without a page.
function addTable(slide, el, b, metricsOf, drawn) {
  const header = Array.isArray(el.columns) ? el.columns : [];
  const body = (Array.isArray(el.rows) ? el.rows : []).filter(Array.isArray);
  const grid = tableGrid(header.length ? [header, ...body] : body);
  const ncols = grid.ncols;
  const rows = grid.rows.map((r, i) =>
    r.map((c, j) => {
      const cell = tableCell(c, header.length > 0 && i === 0, metricsOf, drawn?.slacks?.[i]?.[j]);
      const cs = cellSpan(c, 'col_span');
      const rs = cellSpan(c, 'row_span');
      if (cs > 1) cell.options.colspan = cs;
      if (rs > 1) cell.options.rowspan = rs;
      return cell;
    }),
  );
  if (!rows.length) return;
  const colW = b.w / ncols;
  const heights = drawn?.heights;
  const measured = Array.isArray(heights) && heights.length === grid.rows.length && heights.every((h) => isNum(h) && h > 0 && h < 1e5);
  // A measured row is written up to the whole pixel: a viewer sets a row's lines on whole
  // units and grows a row that is a fraction short of them (Paper's seven rows of 15 px text at
  // 1.25 came out 4 px lower by the last row at their fractional heights).
  const rowH = measured ? heights.map((h) => Math.ceil(h - 0.01)) : grid.rows.map((r, i) => naturalRowHeight(r, colW, header.length > 0 && i === 0));
  const o = { ...boxOptions(b), h: inches(rowH.reduce((a, v) => a + v, 0)), colW: Array(ncols).fill(inches(colW)), rowH: rowH.map(inches), autoPage: false, ...nameOf(el) };
  slide.addTable(rows, o);
}

function addContainerBox(slide, pptx, el, b) {
  const fill = fillOptions(el.fill);
  const line = lineOptions(el.stroke);
  const shadow = shadowOptions(el.shadow);
  if (!fill && !line && !shadow) return;
  const o = { ...boxOptions(b), fill: fill || { type: 'none' }, line: line || { type: 'none' }, ...geometryOptions(el) };
  if (shadow) o.shadow = shadow;
  const r = el.border_radius;
  const radius = r ? Math.max(...[r.tl, r.tr, r.bl, r.br].filter(isNum), 0) : 0;
  if (radius > 0) slide.addShape(pptx.ShapeType.roundRect, { ...o, rectRadius: inches(Math.min(radius, b.w / 2, b.h / 2)) });
  else slide.addShape(pptx.ShapeType.rect, o);
}

// The slide's own rendering cropped to the element's box: the last resort for an element
// that has no native form and no picture of its own.
function cropOfSlideImage(slideImage, stage, b) {
  const img = loadImage(slideImage);
  if (!img || !img.size) return null;
  const sx = img.size.w / stage.width;
  const sy = img.size.h / stage.height;
  return { img, crop: { x: b.x * sx, y: b.y * sy, w: b.w * sx, h: b.h * sy } };
}

function addAsPicture(slide, pptx, item, slideEntry, stage) {
  const { element: el, box: b } = item;
  const given = slideEntry.elementImages && slideEntry.elementImages[pathKey(item.path)];
  const img = given ? loadImage(given) : null;
  if (img) {
    // The renderer drew the element at its own size: it fills the box as is. A formula's
    // picture keeps its LaTeX source as the alternative text, for readers and for editing.
    const alt = el.type === 'math' && typeof el.latex === 'string' ? { altText: el.latex } : {};
    slide.addImage({ ...boxOptions(b), data: img.data, ...geometryOptions(el), ...nameOf(el), ...alt });
    return true;
  }
  if (el.type === 'image' && !isSvgSource(el.data)) return false;
  if (el.type === 'image' && isSvgSource(el.data)) {
    const svg = loadImage(el.data);
    if (svg) {
      slide.addImage({ ...boxOptions(b), data: svg.data, ...geometryOptions(el), ...nameOf(el) });
      return true;
    }
  }
  if (el.type === 'math') {
    addMath(slide, el, b);
    return true;
  }
  const cut = slideEntry.image ? cropOfSlideImage(slideEntry.image, stage, b) : null;
  if (cut) {
    const sx = cut.img.size.w / stage.width;
    slide.addImage({
      ...boxOptions(b),
      w: inches(cut.img.size.w / sx),
      h: inches(cut.img.size.h / sx),
      data: cut.img.data,
      sizing: { type: 'crop', x: inches(cut.crop.x / sx), y: inches(cut.crop.y / sx), w: inches(cut.crop.w / sx), h: inches(cut.crop.h / sx) },
    });
    return true;
  }
  placeholder(slide, pptx, b, `${el.type || 'element'}: not available`);
  return true;
}

function addElement(slide, pptx, item, slideEntry, stage) {
  const { element: el, box: b, origin } = item;
  if (needsImage(el) && addAsPicture(slide, pptx, item, slideEntry, stage)) return;
  switch (el.type) {
    case 'text':
      addTextElement(slide, el, b, slideEntry.metricsOf, slideEntry.textEdges?.[pathKey(item.path)]);
      break;
    case 'text-list':
      addTextList(slide, el, b, slideEntry.metricsOf, slideEntry.textEdges?.[pathKey(item.path)]);
      break;
    case 'table':
      addTable(slide, el, b, slideEntry.metricsOf, slideEntry.tableRows?.[pathKey(item.path)]);
      break;
    case 'chart':
      slideEntry.chartEdits?.push(addChart(slide, pptx, el, b));
      break;
    case 'vector': {
      const shape = vectorShape(el, origin, pptx);
      if (shape) slide.addShape(shape[0], shape[1]);
      break;
    }
    case 'image': {
      const img = loadImage(el.data, slideEntry.localImageRoots || []);
      if (img) addPicture(slide, b, img, el);
      // An icon's box is too small for the label: the renderer draws its placeholder bare.
      else placeholder(slide, pptx, b, el.is_icon === true ? '' : 'Image unavailable');
      break;
    }
    case 'infographic': {
      const problem = drawInfographic(slide, pptx, el, b);
      if (problem) placeholder(slide, pptx, b, problem);
      break;
    }
    case 'container':
      addContainerBox(slide, pptx, el, b);
      break;
    default:
      break; // groups, flexes and grids draw nothing themselves; their children are walked
  }
}

function stageOf(deck) {
  const width = isNum(deck.width) && deck.width > 0 ? deck.width : 1280;
  const height = isNum(deck.height) && deck.height > 0 ? deck.height : 720;
  return { width, height };
}

function addSlide(pptx, slideEntry, stage) {
  const slide = pptx.addSlide();
  const fontScales = trackFontScales(slide);
  const layout = slideEntry.layout && typeof slideEntry.layout === 'object' ? slideEntry.layout : null;
  const bg = hexColor(layout?.background);
  if (bg) slide.background = { color: bg };
  if (layout) {
    for (const item of walkLayout(layout)) addElement(slide, pptx, item, slideEntry, stage);
  } else if (slideEntry.image && loadImage(slideEntry.image)) {
    // A smart slide (stored HTML) has no tree: its rendering is the slide, with its texts as
    // text boxes where the renderer could measure them.
    addSmartSlide(slide, slideEntry, loadImage(slideEntry.image), stage);
  } else if (slideEntry.html) {
    placeholder(slide, pptx, { x: 0, y: 0, w: stage.width, h: stage.height }, 'Slide rendering not available');
  }
  if (typeof slideEntry.notes === 'string' && slideEntry.notes.trim()) slide.addNotes(slideEntry.notes);
  return fontScales;
}

export async function writePptx(deck, outPath) {
  if (!deck || typeof deck !== 'object' || !Array.isArray(deck.slides)) throw new Error('writePptx needs a deck with a slides list');
  const stage = stageOf(deck);
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: 'STAGE', width: inches(stage.width), height: inches(stage.height) });
  pptx.layout = 'STAGE';
  if (typeof deck.title === 'string' && deck.title) pptx.title = deck.title;
  const localImageRoots = (Array.isArray(deck.localImageRoots) ? deck.localImageRoots : []).flatMap((r) => {
    try {
      return [fsSync.realpathSync(r)];
    } catch {
      return [];
    }
  });
  const metricsOf = deckFontMetrics(deck.embeddedFonts);
  const chartEdits = [];
  const fontScales = deck.slides.map((slideEntry) => addSlide(pptx, { ...(slideEntry || {}), localImageRoots, metricsOf, chartEdits }, stage));
  // Written uncompressed, mended and compressed once.
  const data = await fixParagraphProperties(await pptx.write({ outputType: 'nodebuffer', compression: false }), {
    edit: async (zip) => {
      for (let i = 0; i < fontScales.length; i++) {
        const part = zip.file(`ppt/slides/slide${i + 1}.xml`);
        if (part && fontScales[i].some((s) => s < 1)) zip.file(`ppt/slides/slide${i + 1}.xml`, applyFontScales(await part.async('string'), fontScales[i]));
      }
      await mendChartParts(zip, chartEdits);
      await addEmbeddedFonts(zip, deck.embeddedFonts);
    },
  });
  await fs.mkdir(path.dirname(path.resolve(outPath)), { recursive: true });
  await fs.writeFile(outPath, data);
  return outPath;
}
