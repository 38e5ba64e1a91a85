// PPTX -> raw slide layouts. convertPptxToJson({ pptxPath, outputDir, stageWidth }) reads the
// deck (guarded against zip bombs and hostile XML), writes its pictures under
// outputDir/images/ and its embedded fonts under outputDir/fonts/, and returns
// { layouts: [{ id, description, elements, notes }], fonts: [{ family, style, path }] } with
// every position in stage pixels (EMU per pixel = slide width in EMU / stageWidth). The
// layouts refer to their files by the relative paths "images/..." and "fonts/...".

import fs from 'node:fs/promises';
import path from 'node:path';

import { OpcPackage } from './opc.js';
import { FIELD_TYPES, SlideReader, TEXT_SLOT_TYPES, placeholderOf } from './slide_reader.js';
import { readTableStyles } from './table_style.js';
import { readTextBody } from './text_body.js';
import { readColorMap, readFill, readTheme, resolveColor, colorChild } from './theme.js';
import { at, attr, child, children, kids, num, tagOf, textOf } from './xml.js';
import { GuardedPackage, LIMITS, limitsFromEnv, PackageError } from './zip_guard.js';

export { PackageError, LIMITS, limitsFromEnv };

const MAX_INPUT_BYTES = 512 * 1024 * 1024;
const DEFAULT_SLIDE = { cx: 12192000, cy: 6858000 };

const safeName = (s) => String(s).replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^\.+/, '_').slice(0, 120) || 'file';

function mediaWriter(pkg, outputDir) {
  const written = new Map();
  const used = new Set();
  return async (partName) => {
    if (written.has(partName)) return written.get(partName);
    const promise = (async () => {
      const bytes = await pkg.bytes(partName);
      if (!bytes) return null;
      let name = safeName(path.posix.basename(partName));
      for (let k = 2; used.has(name); k++) name = `${k}_${safeName(path.posix.basename(partName))}`;
      used.add(name);
      await fs.mkdir(path.join(outputDir, 'images'), { recursive: true });
      await fs.writeFile(path.join(outputDir, 'images', name), bytes);
      return `images/${name}`;
    })();
    written.set(partName, promise);
    return promise;
  };
}

async function embeddedFonts(pkg, presPart, presRoot, outputDir) {
  const out = [];
  for (const ef of children(child(presRoot, 'p:embeddedFontLst'), 'p:embeddedFont')) {
    const family = attr(child(ef, 'p:font'), 'typeface');
    if (!family) continue;
    for (const style of ['regular', 'bold', 'italic', 'boldItalic']) {
      const rId = attr(child(ef, `p:${style}`), 'r:id');
      const target = rId ? await pkg.relTarget(presPart, rId) : null;
      const bytes = target ? await pkg.bytes(target) : null;
      if (!bytes) continue;
      const ext = path.posix.extname(target) || '.fntdata';
      const name = `${safeName(family)}-${style}${safeName(ext)}`;
      await fs.mkdir(path.join(outputDir, 'fonts'), { recursive: true });
      await fs.writeFile(path.join(outputDir, 'fonts', name), bytes);
      out.push({ family, style, path: `fonts/${name}` });
    }
  }
  return out;
}

function backgroundOf(cSld, ctx) {
  const bg = child(cSld, 'p:bg');
  if (!bg) return null;
  const bgPr = child(bg, 'p:bgPr');
  if (bgPr) {
    const blip = at(bgPr, 'a:blipFill', 'a:blip');
    if (blip) return { image: attr(blip, 'r:embed') };
    const f = readFill(bgPr, ctx);
    return f && f !== 'none' ? { fill: f } : null;
  }
  const ref = child(bg, 'p:bgRef');
  if (ref) {
    const c = resolveColor(colorChild(ref), ctx);
    return c ? { fill: c } : null;
  }
  return null;
}

async function notesOf(pkg, slidePart, ctx) {
  const notesPart = await pkg.relOfType(slidePart, '/notesSlide');
  const root = notesPart ? await pkg.xml(notesPart) : null;
  const tree = at(root, 'p:cSld', 'p:spTree');
  if (!tree) return null;
  for (const sp of children(tree, 'p:sp')) {
    const ph = at(sp, 'p:nvSpPr', 'p:nvPr', 'p:ph');
    if (attr(ph, 'type') !== 'body') continue;
    const body = readTextBody(child(sp, 'p:txBody'), [], ctx);
    const text = body ? body.text.trim() : '';
    if (text) return text;
  }
  return null;
}

function descriptionOf(elements, index) {
  const firstText = (els) => {
    for (const e of els) {
      if (e.type === 'text') {
        const s = e.runs.map((r) => r.text).join('').trim();
        if (s) return s;
      }
      if (e.type === 'group') {
        const s = firstText(e.children);
        if (s) return s;
      }
    }
    return '';
  };
  const t = firstText(elements).replace(/\s+/g, ' ').slice(0, 120);
  return t ? `Slide ${index + 1}: ${t}` : `Slide ${index + 1}`;
}

// Whether a shape tree holds words of its own: text in a shape or a table that is not one of
// the master's fields (date, footer, slide number).
function hasWords(tree) {
  return kids(tree).some((node) => {
    const t = tagOf(node);
    if (t === 'p:grpSp') return hasWords(node);
    if (t === 'mc:AlternateContent') return hasWords(child(node, 'mc:Fallback') || child(node, 'mc:Choice'));
    if (t === 'p:graphicFrame') return Boolean(at(node, 'a:graphic', 'a:graphicData', 'a:tbl'));
    if (t !== 'p:sp') return false;
    const ph = placeholderOf(node);
    if (ph && FIELD_TYPES.has(ph.type)) return false;
    return /[\p{L}\p{N}]/u.test(textOf(child(node, 'p:txBody')));
  });
}

// The layout's text placeholders that the slide does not fill, drawn as text slots where the
// layout (or, for what it leaves unsaid, the master) places and styles them.
async function layoutTextSlots(reader, layoutTree, layoutPart, slideTree, origin) {
  const out = [];
  // Every placeholder the slide fills, with a picture, table or chart as well as with text.
  const filled = kids(slideTree).map(placeholderOf).filter(Boolean);
  for (const sp of children(layoutTree, 'p:sp')) {
    const ph = placeholderOf(sp);
    if (!ph || !TEXT_SLOT_TYPES.has(ph.type)) continue;
    if (filled.some((f) => (ph.idx !== null && f.idx === ph.idx) || (f.idx === null && f.type === ph.type))) continue;
    const name = attr(at(sp, 'p:nvSpPr', 'p:cNvPr'), 'name') || ph.type;
    const made = await reader.shape(sp, layoutPart, origin, { x: 0, y: 0 }, name, ph, { asSlot: true });
    if (made) out.push(...made);
  }
  return out;
}

async function convertSlide(pkg, slidePart, index, shared) {
  const { emuPerPx, stage, presRoot, media, origin } = shared;
  const slideRoot = await pkg.xml(slidePart);
  if (!slideRoot) throw new PackageError(`The PPTX package lacks its slide part ${slidePart}`);
  const layoutPart = await pkg.relOfType(slidePart, '/slideLayout');
  const layoutRoot = layoutPart ? await pkg.xml(layoutPart) : null;
  const masterPart = layoutPart ? await pkg.relOfType(layoutPart, '/slideMaster') : null;
  const masterRoot = masterPart ? await pkg.xml(masterPart) : null;
  const themePart = masterPart ? await pkg.relOfType(masterPart, '/theme') : null;
  const theme = readTheme(themePart ? await pkg.xml(themePart) : null);
  const colorMap = readColorMap(child(masterRoot, 'p:clrMap'));
  const override = at(layoutRoot, 'p:clrMapOvr', 'a:overrideClrMapping');
  if (override) Object.assign(colorMap, readColorMap(override));
  const ctx = { pkg, theme, colorMap, emuPerPx, media, tableStyles: shared.tableStyles };
  const txStyles = child(masterRoot, 'p:txStyles');
  const inherit = {
    layoutTree: at(layoutRoot, 'p:cSld', 'p:spTree'),
    masterTree: at(masterRoot, 'p:cSld', 'p:spTree'),
    masterStyles: { title: child(txStyles, 'p:titleStyle'), body: child(txStyles, 'p:bodyStyle'), other: child(txStyles, 'p:otherStyle') },
    defaultTextStyle: child(presRoot, 'p:defaultTextStyle'),
  };
  const elements = [];
  // Background: the slide's own, else its layout's, else its master's.
  for (const [root, part] of [[slideRoot, slidePart], [layoutRoot, layoutPart], [masterRoot, masterPart]]) {
    const bg = root ? backgroundOf(child(root, 'p:cSld'), ctx) : null;
    if (!bg) continue;
    const full = [{ x: 0, y: 0 }, { x: stage.width, y: 0 }, { x: stage.width, y: stage.height }, { x: 0, y: stage.height }];
    if (bg.fill) elements.push({ type: 'vector', name: 'background', shape: 'polygon', points: full, closed: true, fill: bg.fill.alpha < 1 ? { color: bg.fill.color, opacity: bg.fill.alpha } : { color: bg.fill.color }, decorative: true });
    else if (bg.image) {
      const target = await pkg.relTarget(part, bg.image);
      const data = target ? await media(target) : null;
      if (data) elements.push({ type: 'image', position: { x: 0, y: 0 }, size: { width: stage.width, height: stage.height }, data, fit: 'cover', decorative: true, name: 'background', is_icon: false });
    }
    break;
  }
  const reader = new SlideReader(ctx, inherit);
  const showMaster = attr(slideRoot, 'showMasterSp') !== '0';
  if (showMaster && attr(layoutRoot, 'showMasterSp') !== '0' && inherit.masterTree)
    elements.push(...(await reader.shapes(inherit.masterTree, masterPart, origin, undefined, { skipPlaceholders: true })));
  if (showMaster && inherit.layoutTree) elements.push(...(await reader.shapes(inherit.layoutTree, layoutPart, origin, undefined, { skipPlaceholders: true })));
  const slideTree = at(slideRoot, 'p:cSld', 'p:spTree');
  elements.push(...(await reader.shapes(slideTree, slidePart, origin)));
  // A slide that carries no words of its own (a template's slides often hold only pictures,
  // the words being the layout's placeholders) still has the text slots its layout gives it.
  if (!hasWords(slideTree)) elements.push(...(await layoutTextSlots(reader, inherit.layoutTree, layoutPart, slideTree, origin)));
  const layout = { id: `slide_${index + 1}`, description: descriptionOf(elements, index), elements };
  const notes = await notesOf(pkg, slidePart, ctx);
  if (notes) layout.notes = notes;
  return layout;
}

// With `stageHeight`, the slides are fitted into a stage of stageWidth x stageHeight: scaled
// alike in both directions so that the whole slide shows, and centred; the backgrounds fill the
// whole stage (a picture covering it, cut at the edges rather than stretched). Without it, the
// stage is stageWidth wide and as high as the slide's own aspect makes it.
export async function convertPptxToJson({ pptxPath, outputDir, stageWidth = 1280, stageHeight = null, limits = LIMITS }) {
  if (!pptxPath || !outputDir) throw new Error('convertPptxToJson needs pptxPath and outputDir');
  const st = await fs.stat(pptxPath).catch(() => null);
  if (!st || !st.isFile()) throw new PackageError(`PPTX not found: ${pptxPath}`);
  if (st.size > MAX_INPUT_BYTES) throw new PackageError('The PPTX file is too large');
  const width = Number(stageWidth) > 0 ? Number(stageWidth) : 1280;
  const guarded = await GuardedPackage.open(await fs.readFile(pptxPath), limits);
  const pkg = new OpcPackage(guarded);
  const presPart = (await pkg.relOfType('', '/officeDocument')) || 'ppt/presentation.xml';
  const presRoot = await pkg.xml(presPart);
  if (!presRoot) throw new PackageError('The file is not a PPTX package (no presentation part)');
  const sz = child(presRoot, 'p:sldSz');
  // A size that is missing, zero or negative reads as the default wide-screen slide.
  const given = [num(attr(sz, 'cx'), 0), num(attr(sz, 'cy'), 0)];
  const [cx, cy] = given.every((v) => v > 0) ? given : [DEFAULT_SLIDE.cx, DEFAULT_SLIDE.cy];
  const fitHeight = Number(stageHeight) > 0 ? Number(stageHeight) : null;
  const emuPerPx = fitHeight ? Math.max(cx / width, cy / fitHeight) : cx / width;
  const height = fitHeight ?? Math.round((cy / emuPerPx) * 100) / 100;
  // Where the slide's corner lies on the stage, in EMU: the margins a fitted slide leaves.
  const origin = { sx: 1, sy: 1, tx: fitHeight ? (width * emuPerPx - cx) / 2 : 0, ty: fitHeight ? (fitHeight * emuPerPx - cy) / 2 : 0 };
  await fs.mkdir(outputDir, { recursive: true });
  const tableStylesPart = await pkg.relOfType(presPart, '/tableStyles');
  const tableStyles = readTableStyles(tableStylesPart ? await pkg.xml(tableStylesPart) : null);
  const shared = { tableStyles, emuPerPx, origin, stage: { width, height }, presRoot, media: mediaWriter(pkg, outputDir) };
  const layouts = [];
  const ids = children(child(presRoot, 'p:sldIdLst'), 'p:sldId');
  for (const [i, sid] of ids.entries()) {
    const slidePart = await pkg.relTarget(presPart, attr(sid, 'r:id'));
    if (!slidePart) throw new PackageError(`The PPTX package names a slide it does not contain (${attr(sid, 'r:id')})`);
    layouts.push(await convertSlide(pkg, slidePart, i, shared));
  }
  const fonts = await embeddedFonts(pkg, presPart, presRoot, outputDir);
  return { layouts, fonts };
}

export { textOf };
