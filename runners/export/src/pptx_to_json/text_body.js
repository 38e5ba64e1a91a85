// Text bodies (p:txBody, a:txBody) -> text runs. A run's look is found the way PowerPoint
// finds it: the run's own properties, then the paragraph level's properties in the shape's
// list style, the layout placeholder's, the master placeholder's, and last the master's text
// styles (title, body or other) or the presentation's default text style.

import { resolveColor, colorChild, resolveTypeface } from './theme.js';
import { attr, child, children, kids, num, tagOf, textOf } from './xml.js';

const ALIGN = { l: 'left', ctr: 'center', r: 'right', just: 'justify', dist: 'justify' };
const ANCHOR = { t: 'top', ctr: 'middle', b: 'bottom' };

// The properties one level of one list style gives: paragraph attributes and default run
// properties, as plain values.
function levelProps(listStyle, level) {
  if (!listStyle) return null;
  const p = child(listStyle, `a:lvl${level}pPr`);
  return p || null;
}

function runPropsInto(out, rPr, ctx) {
  if (!rPr) return;
  const sz = num(attr(rPr, 'sz'));
  if (sz !== null) out.sizePt = sz / 100;
  const b = attr(rPr, 'b');
  if (b !== undefined) out.bold = b === '1' || b === 'true';
  const i = attr(rPr, 'i');
  if (i !== undefined) out.italic = i === '1' || i === 'true';
  const u = attr(rPr, 'u');
  if (u !== undefined) out.underline = u !== 'none';
  const spc = num(attr(rPr, 'spc'));
  if (spc !== null) out.spacingPt = spc / 100;
  const fill = child(rPr, 'a:solidFill');
  if (fill) {
    const c = resolveColor(colorChild(fill), ctx);
    if (c) out.color = c;
  }
  const latin = attr(child(rPr, 'a:latin'), 'typeface');
  if (latin) out.family = resolveTypeface(latin, ctx);
}

function paraPropsInto(out, pPr) {
  if (!pPr) return;
  const algn = attr(pPr, 'algn');
  if (algn && ALIGN[algn]) out.align = ALIGN[algn];
  const lnSpc = child(pPr, 'a:lnSpc');
  if (lnSpc) {
    const pct = num(attr(child(lnSpc, 'a:spcPct'), 'val'));
    const pts = num(attr(child(lnSpc, 'a:spcPts'), 'val'));
    if (pct !== null) out.lineHeight = { multiple: pct / 100000 };
    else if (pts !== null) out.lineHeight = { points: pts / 100 };
  }
  const bu = kids(pPr).map(tagOf);
  if (bu.includes('a:buNone')) out.bullet = null;
  else if (bu.includes('a:buAutoNum')) out.bullet = 'number';
  else if (bu.includes('a:buChar') || bu.includes('a:buBlip')) out.bullet = 'bullet';
}

// Style chain for a level, least specific first, as pPr nodes.
function chainFor(styles, level) {
  return styles.map((s) => levelProps(s, level)).filter(Boolean).reverse();
}

function fontOf(props, ctx, scale) {
  const font = {};
  const pt = props.sizePt ?? 18;
  font.size = round2(((pt * scale) * 12700) / ctx.emuPerPx);
  if (props.family) font.family = props.family;
  else if (ctx.theme.minor) font.family = ctx.theme.minor;
  if (props.color) {
    font.color = props.color.color;
    if (props.color.alpha < 1) font.opacity = round2(props.color.alpha);
  }
  if (props.bold) font.bold = true;
  if (props.italic) font.italic = true;
  if (props.underline) font.underline = true;
  if (props.spacingPt) font.letter_spacing = round2((props.spacingPt * 12700) / ctx.emuPerPx);
  if (props.lineHeight?.multiple) font.line_height = round2(props.lineHeight.multiple);
  else if (props.lineHeight?.points) font.line_height = round2((props.lineHeight.points * 12700) / ctx.emuPerPx);
  return font;
}

export const round2 = (x) => Math.round(x * 100) / 100;

// Reads a text body. `styles` are list-style nodes, most specific first; `fontRefColor` is the
// text colour a shape style gives. Result: { paragraphs: [{ runs, align, bullet, level }],
// anchor, insets (EMU), text }.
export function readTextBody(txBody, styles, ctx, { fontRefColor = null, bodyPrs = [] } = {}) {
  if (!txBody) return null;
  const allStyles = [child(txBody, 'a:lstStyle'), ...styles];
  const bodies = [child(txBody, 'a:bodyPr'), ...bodyPrs].filter(Boolean);
  const fromBody = (name) => {
    for (const b of bodies) {
      const v = attr(b, name);
      if (v !== undefined) return v;
    }
    return undefined;
  };
  const autofit = bodies.map((b) => child(b, 'a:normAutofit')).find(Boolean);
  const scale = autofit ? num(attr(autofit, 'fontScale'), 100000) / 100000 : 1;
  const paragraphs = [];
  for (const p of children(txBody, 'a:p')) {
    const pPr = child(p, 'a:pPr');
    const level = Math.min(9, num(attr(pPr, 'lvl'), 0) + 1);
    const base = {};
    if (fontRefColor) base.color = fontRefColor;
    for (const lp of chainFor(allStyles, level)) {
      paraPropsInto(base, lp);
      runPropsInto(base, child(lp, 'a:defRPr'), ctx);
    }
    paraPropsInto(base, pPr);
    const runs = [];
    for (const r of kids(p)) {
      const t = tagOf(r);
      if (t !== 'a:r' && t !== 'a:fld' && t !== 'a:br') continue;
      const props = { ...base };
      runPropsInto(props, child(r, 'a:rPr'), ctx);
      const text = t === 'a:br' ? '\n' : textOf(child(r, 'a:t'));
      if (t !== 'a:br' && text === '') continue;
      runs.push({ text, font: fontOf(props, ctx, scale) });
    }
    const endProps = { ...base };
    runPropsInto(endProps, child(p, 'a:endParaRPr'), ctx);
    paragraphs.push({ runs, align: base.align || null, bullet: base.bullet || null, level, endFont: fontOf(endProps, ctx, scale) });
  }
  const text = paragraphs.map((p) => p.runs.map((r) => r.text).join('')).join('\n');
  return {
    paragraphs,
    anchor: ANCHOR[fromBody('anchor')] || 'top',
    insets: {
      l: num(fromBody('lIns'), 91440),
      t: num(fromBody('tIns'), 45720),
      r: num(fromBody('rIns'), 91440),
      b: num(fromBody('bIns'), 45720),
    },
    text,
  };
}

// All paragraphs as one run list, with a newline closing every paragraph but the last.
export function flattenRuns(paragraphs) {
  const runs = [];
  paragraphs.forEach((p, i) => {
    const pr = p.runs.map((r) => ({ ...r, font: { ...r.font } }));
    if (i < paragraphs.length - 1) {
      if (pr.length) pr[pr.length - 1].text += '\n';
      else pr.push({ text: '\n', font: { ...p.endFont } });
    }
    runs.push(...pr);
  });
  return runs;
}
