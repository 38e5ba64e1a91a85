// LaTeX runs as MathML, which Chromium draws natively (and keeps as text in a PDF). temml does
// the converting: it writes the MathML that Chromium implements (matrices, cases, align and
// the other environments as <mtable>), needing only the small style sheet in math_css.js.
//
// The source is model or user input, so it is read with everything that reaches beyond the
// formula switched off: no trusted commands (links, pictures, classes, ids, styles), no
// definitions (a macro can multiply its body at every use, so a few hundred characters could
// otherwise expand to megabytes), bounded length, nesting and sizes. A formula that does not
// pass, or that temml cannot read, is shown as its plain source, so no formula is ever lost and
// no formula fails an export.

import { createRequire } from 'node:module';
import { esc } from './markup.js';

// temml is loaded at the first formula: most decks have none, and loading it costs a task that
// starts a runner of its own about a tenth of a second.
const require = createRequire(import.meta.url);
let temml = null;
const converter = () => (temml ??= require('temml'));

// The longest source the slide model accepts.
export const MAX_LATEX_LENGTH = 4000;
// Groups, \left...\right and environments inside one another. Real formulas stay far below;
// thousands would exhaust the converter's stack and make Chromium lay out a tree as deep.
export const MAX_LATEX_NESTING = 48;

// Commands refused before converting. The definitions; the references (\ref links to a label,
// which a slide has no use for); and the commands that reach outside the formula, which temml
// already refuses untrusted or does not know, named here so that stays so.
const REFUSED = new Set([
  'def', 'gdef', 'edef', 'xdef', 'global', 'long', 'let', 'futurelet',
  'newcommand', 'renewcommand', 'providecommand', 'newenvironment', 'renewenvironment',
  'ref', 'eqref',
  'href', 'url', 'includegraphics', 'class', 'id', 'style', 'data',
  'htmlClass', 'htmlId', 'htmlStyle', 'htmlData',
]);

// Spaces, rules and boxes at most 10 em or 150 pt, whatever the source asks.
const MAX_EM = 10;
const MAX_PT = 150;

const OPTIONS = {
  throwOnError: true,
  trust: false,
  strict: false,
  maxSize: [MAX_EM, MAX_PT],
  // Only the built-in macros expand (definitions are refused); this bounds them all the same.
  maxExpand: 1000,
};

// Walks the source as temml's reader does (a backslash takes a run of letters or one other
// character), so "\\def" is a line break followed by letters, never a definition.
function refusal(source) {
  let depth = 0;
  for (let i = 0; i < source.length; i++) {
    const ch = source[i];
    if (ch === '\\') {
      const m = /^[a-zA-Z]+/.exec(source.slice(i + 1, i + 1 + 64));
      const name = m ? m[0] : source[i + 1] ?? '';
      if (REFUSED.has(name)) return `\\${name}`;
      if (name === 'left' || name === 'begin') depth += 1;
      if (name === 'right' || name === 'end') depth -= 1;
      i += name.length;
    } else if (ch === '{') depth += 1;
    else if (ch === '}') depth -= 1;
    if (depth > MAX_LATEX_NESTING) return 'nesting';
  }
  return null;
}

// temml bounds lengths in em and pt itself, but converts millimetres, centimetres and inches to
// points by the inverse factor, so \hspace{100cm} would pass as a few points.
const PT_PER = { mm: 72 / 25.4, cm: 72 / 2.54, in: 72, px: 0.75 };
const boundLengths = (tag) =>
  tag.replace(/(\d+(?:\.\d*)?|\.\d+)(mm|cm|in|px)\b/g, (all, n, unit) => (Number(n) * PT_PER[unit] > MAX_PT ? `${MAX_PT}pt` : all));

// MathML elements (and the span temml puts an equation number in), nothing else.
const ELEMENT = /^<\/?(m[a-z]+|none|semantics|annotation|span)[\s/>]/;
const LINKING = /\s(?:on[a-z]+|href|src|xlink:href)\s*=/i;

class Refused extends Error {}

// The tags of temml's output, checked and mended. Checked: only MathML, no link, source or
// handler, whatever a later temml may write. Mended: lengths bounded (see above), and ids
// dropped (a \label names its row), since ids are the page's and a formula's could take over
// a reference of the slide's own drawings. The text between tags is temml's, escaped.
function tidy(mathml) {
  return mathml.replace(/<[^>]*>/g, (tag) => {
    if (!ELEMENT.test(tag) || LINKING.test(tag)) throw new Refused(tag);
    return boundLengths(tag.replace(/\sid="[^"]*"/g, ''));
  });
}

function convert(source, displayMode) {
  return tidy(converter().renderToString(source, { ...OPTIONS, displayMode }));
}

// The MathML of a formula, or null when it cannot or may not be drawn.
export function latexToMathml(source, displayMode = false) {
  const src = typeof source === 'string' ? source : '';
  if (!src.trim() || src.length > MAX_LATEX_LENGTH || refusal(src)) return null;
  try {
    return convert(src, displayMode);
  } catch (err) {
    // align, gather, \tag and their kind exist only as display formulas; written inline they are
    // drawn as one rather than shown as source.
    if (!displayMode && /display mode/.test(String(err?.message))) {
      try {
        return convert(src, true);
      } catch {
        return null;
      }
    }
    // Any failure, a parse error or the stack running out, leaves the source to be shown.
    return null;
  }
}

// A LaTeX run as markup: MathML when possible, else the source as plain text.
export function latexMarkup(source, displayMode = false) {
  return latexToMathml(source, displayMode) ?? `<span class="latex-source">${typeof source === 'string' ? esc(source) : ''}</span>`;
}
