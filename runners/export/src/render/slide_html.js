// A slide tree (a slide layout with components, or a raw layout with root elements) as one
// stage-sized section, and a whole page of such sections with the deck's fonts.

import { elementHtml } from './elements.js';
import { color, esc, isNum, px } from './markup.js';
import { MATH_CSS } from './math_css.js';
import { FALLBACK_FAMILIES } from './text.js';

export const STAGE = { width: 1280, height: 720 };

const BASE_CSS = `
*{box-sizing:border-box}
html,body{margin:0;padding:0;background:transparent}
body{font-family:${FALLBACK_FAMILIES};font-size:16px;color:#111827;line-height:1.2;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.slide{position:relative;overflow:hidden;break-after:page;page-break-after:always;background:#FFFFFF}
.slide:last-child{break-after:auto;page-break-after:auto}
.slide.transparent{background:transparent}
.component{position:absolute}
.el{position:absolute}
.el.flow{position:relative;flex:none}
.text-box{width:100%;height:100%}
.text-body{white-space:pre-wrap;overflow-wrap:break-word;min-width:0}
.text-body.ellipsis{overflow:hidden}
.latex-source{font-family:"DejaVu Serif",serif;font-style:italic}
${MATH_CSS}.list{width:100%;height:100%;white-space:pre-wrap;overflow-wrap:break-word}
.marker{flex:none}
.table-box{width:100%;height:100%}
/* Rows take the height their text needs; the box only bounds the table. */
.table-box table{width:100%;border-collapse:collapse;table-layout:fixed}
.table-box th,.table-box td{border:1px solid #D1D5DB;padding:8px;vertical-align:middle;overflow-wrap:break-word}
.image-box{width:100%;height:100%;overflow:hidden;position:relative}
.image-box img{width:100%;height:100%;display:block}
.image-box .icon{width:100%;height:100%}
.svg-image{width:100%;height:100%;display:block}
.el > svg{display:block}
.vector svg{display:block}
.layout > .el:not(.flow){position:absolute}
.infographic{position:relative;width:100%;height:100%}
.ig-shapes{position:absolute;left:0;top:0;overflow:visible}
.ig-text{position:absolute;display:flex;flex-direction:column;overflow:hidden}
.ig-image{position:absolute}
.placeholder{width:100%;height:100%;min-width:24px;min-height:24px;display:flex;align-items:center;justify-content:center;text-align:center;background:repeating-linear-gradient(45deg,#F3F4F6,#F3F4F6 10px,#E5E7EB 10px,#E5E7EB 20px);border:2px dashed #9CA3AF;color:#4B5563;font-size:13px;padding:4px;overflow:hidden}
.smart-slide{position:absolute;left:0;top:0;width:100%;height:100%;overflow:hidden}
@layer base{.smart-slide>section{position:relative;width:100%;height:100%;overflow:hidden}}
`;

function background(layout) {
  const c = color(layout?.background);
  return c ? `background:${c}` : '';
}

// The body of one slide: root elements, then components (each placed at its position, its
// elements relative to it). `transparent`: no white stage behind (per-element pictures).
export function slideSection(layout, { stage = STAGE, index = 0, transparent = false } = {}) {
  const ctx = { count: 0 };
  const parts = [];
  if (layout && typeof layout === 'object') {
    (Array.isArray(layout.elements) ? layout.elements : []).forEach((el, i) => parts.push(elementHtml(el, `elements.${i}`, ctx)));
    (Array.isArray(layout.components) ? layout.components : []).forEach((comp, ci) => {
      if (!comp || typeof comp !== 'object') return;
      const x = isNum(comp.position?.x) ? comp.position.x : 0;
      const y = isNum(comp.position?.y) ? comp.position.y : 0;
      const els = (Array.isArray(comp.elements) ? comp.elements : []).map((el, i) => elementHtml(el, `components.${ci}.elements.${i}`, ctx)).join('');
      parts.push(`<div class="component" data-component="${esc(String(comp.id ?? ci))}" style="left:${px(x)}px;top:${px(y)}px;width:0;height:0">${els}</div>`);
    });
  }
  const css = `width:${px(stage.width)}px;height:${px(stage.height)}px;${transparent ? '' : background(layout)}`;
  return `<section class="slide${transparent ? ' transparent' : ''}" data-slide="${index}" style="${css}">${parts.join('')}</section>`;
}

// A smart slide: its stored HTML fragment, as the server cleaned it, drawn as HTML in the same
// stage (see smart_html.js). Its classes are styled by the utility CSS the page carries
// (utility_css.js).
export function smartSlideSection(html, { stage = STAGE, index = 0 } = {}) {
  return `<section class="slide" data-slide="${index}" style="width:${px(stage.width)}px;height:${px(stage.height)}px"><div class="smart-slide">${String(html ?? '')}</div></section>`;
}

// A complete page: `fontCss` holds the @font-face rules (and any further CSS), `head` markup
// that must come before the slides (the chart library of Smart slides).
// Whatever a slide's own scripts try, the page may connect nowhere, open no frame or worker and
// compile no code; it reads only data: URIs and files the browser lets through.
const PAGE_POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: file:; font-src data: file:; media-src data: file:; connect-src 'none'; frame-src 'none'; worker-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";

export function pageHtml(sections, { fontCss = '', stage = STAGE, title = 'Slides', head = '' } = {}) {
  const pageRule = `@page{size:${px(stage.width)}px ${px(stage.height)}px;margin:0}`;
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${PAGE_POLICY}"><title>${esc(title)}</title><style>${pageRule}${BASE_CSS}${fontCss}</style>${head}</head><body>${sections.join('')}</body></html>`;
}
