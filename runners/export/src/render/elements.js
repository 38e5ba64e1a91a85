// One element of a slide tree as positioned HTML. Every element gets a box at its position
// and size (relative to its parent's box) with rotation and flips; what is inside depends on its
// kind. Each box carries the element's path (the JSON keys leading to it from the layout root)
// so that measurements and per-element pictures can name it.

import { balancedColumns } from './grid_columns.js';
import { chartSvg } from './chart.js';
import { infographicHtml } from './infographics/index.js';
import { color, esc, isNum, num, px, style } from './markup.js';
import { fillCss, mathHtml, shadowCss, strokeCss, tableHtml, textHtml, textListHtml } from './text.js';
import { vectorSvg } from './vector.js';

function radiusCss(r) {
  if (!r || typeof r !== 'object') return null;
  return `${px(num(r.tl))}px ${px(num(r.tr))}px ${px(num(r.br))}px ${px(num(r.bl))}px`;
}

function transformCss(el) {
  const parts = [];
  if (isNum(el.rotation) && el.rotation) parts.push(`rotate(${px(el.rotation)}deg)`);
  if (el.flip_h === true || el.flip_v === true) parts.push(`scale(${el.flip_h === true ? -1 : 1},${el.flip_v === true ? -1 : 1})`);
  return parts.length ? parts.join(' ') : null;
}

// `shown` false keeps the message for assistive reading only: an icon's box is too small for
// the label, which would be clipped to a fragment ("vaila") in the page and could not be the
// same text in a PPTX, which carries the icon as the picture drawn here.
export function placeholderHtml(message, { shown = true } = {}) {
  return `<div class="placeholder" role="img" aria-label="${esc(message)}">${shown ? `<span>${message}</span>` : ''}</div>`;
}

// Only data: URIs reach the page: every other source was resolved to one before drawing, or
// could not be, and then shows as a placeholder.
function usableImage(src) {
  return typeof src === 'string' && /^data:image\/[a-zA-Z0-9.+-]+(;[a-zA-Z0-9=.+-]+)*(;base64)?,/.test(src);
}

function focusPercent(v) {
  if (!isNum(v)) return 50;
  return v <= 1 ? v * 100 : Math.min(100, v);
}

function imageHtml(el) {
  if (!usableImage(el.data)) return el.is_icon ? placeholderHtml('Icon unavailable', { shown: false }) : placeholderHtml('Image unavailable');
  const src = el.data.replace(/'/g, '%27').replace(/\)/g, '%29');
  const clip = typeof el.clip_path === 'string' && /^[a-zA-Z0-9 .,%()\-#]+$/.test(el.clip_path) ? el.clip_path : null;
  const box = style([
    ['border-radius', radiusCss(el.border_radius)],
    ['clip-path', clip],
    ['opacity', isNum(el.opacity) ? px(el.opacity) : null],
  ]);
  if (el.is_icon === true && color(el.color)) {
    // An icon is drawn in its own colour: its shape masks a fill of that colour.
    const mask = esc(`url('${src}') center/contain no-repeat`);
    return `<div class="image-box" style="${box}"><div class="icon" style="-webkit-mask:${mask};mask:${mask};background:${color(el.color)}"></div></div>`;
  }
  const fit = ['contain', 'cover', 'fill'].includes(el.fit) ? el.fit : el.is_icon ? 'contain' : 'cover';
  const fx = focusPercent(el.focus_x);
  const fy = focusPercent(el.focus_y);
  const zoom = isNum(el.crop_scale) && el.crop_scale > 0 ? el.crop_scale : 1;
  const img = style([
    ['object-fit', fit],
    ['object-position', `${px(fx)}% ${px(fy)}%`],
    ['transform', zoom !== 1 ? `scale(${px(zoom)})` : null],
    ['transform-origin', zoom !== 1 ? `${px(fx)}% ${px(fy)}%` : null],
  ]);
  return `<div class="image-box" style="${box}"><img alt="" src="${esc(src)}" style="${img}"></div>`;
}

function svgElementHtml(el) {
  if (typeof el.svg !== 'string' || !el.svg.includes('<svg')) return placeholderHtml('SVG unavailable');
  // As an image, inline SVG cannot run scripts or reach anything outside itself.
  const src = `data:image/svg+xml;base64,${Buffer.from(el.svg, 'utf8').toString('base64')}`;
  return `<img class="svg-image" alt="" src="${src}">`;
}

function boxStyle(el, box, extra = []) {
  return style([
    ['left', `${px(box.x)}px`],
    ['top', `${px(box.y)}px`],
    ['width', box.width !== null ? `${px(box.width)}px` : null],
    ['height', box.height !== null ? `${px(box.height)}px` : null],
    ['transform', transformCss(el)],
    ...extra,
  ]);
}

function sizeOf(el) {
  const s = el.size && isNum(el.size.width) && isNum(el.size.height) ? el.size : null;
  return s ? { width: Math.max(0, s.width), height: Math.max(0, s.height) } : null;
}

const FLEX_ALIGN = { 'flex-start': 'flex-start', 'flex-end': 'flex-end', center: 'center', stretch: 'stretch' };

// Children of a flex or grid without a position of their own flow in it; children with one are
// placed by it, as in a group.
function childrenHtml(children, basePath, ctx, flowing) {
  if (!Array.isArray(children)) return '';
  return children.map((ch, i) => elementHtml(ch, `${basePath}.${i}`, ctx, { flowing })).join('');
}

function layoutHtml(el, path, ctx, kind) {
  const gap = num(el.gap, 0);
  const rowGap = num(el.row_gap, gap);
  const colGap = num(el.column_gap, gap);
  if (kind === 'flex') {
    const css = style([
      ['display', 'flex'],
      ['flex-direction', el.direction === 'column' ? 'column' : 'row'],
      ['flex-wrap', el.wrap === true ? 'wrap' : 'nowrap'],
      ['align-items', FLEX_ALIGN[el.align_items] ?? 'flex-start'],
      ['justify-content', FLEX_ALIGN[el.justify_content] === 'stretch' ? 'space-between' : FLEX_ALIGN[el.justify_content] ?? 'flex-start'],
      ['row-gap', `${px(rowGap)}px`],
      ['column-gap', `${px(colGap)}px`],
    ]);
    return { css, inner: childrenHtml(el.children, `${path}.children`, ctx, true) };
  }
  if (kind === 'grid') {
    const rows = isNum(el.rows) && el.rows >= 1 ? Math.floor(el.rows) : null;
    const drawn = Array.isArray(el.children) ? el.children.filter((c) => c && typeof c === 'object').length : 0;
    const cols = balancedColumns(num(el.columns, 1), drawn, rows !== null);
    const css = style([
      ['display', 'grid'],
      ['grid-template-columns', `repeat(${cols}, minmax(0, 1fr))`],
      ['grid-template-rows', rows ? `repeat(${rows}, minmax(0, 1fr))` : null],
      ['align-items', FLEX_ALIGN[el.align_items] ?? 'stretch'],
      ['justify-items', FLEX_ALIGN[el.justify_items] ?? 'stretch'],
      ['row-gap', `${px(rowGap)}px`],
      ['column-gap', `${px(colGap)}px`],
    ]);
    return { css, inner: childrenHtml(el.children, `${path}.children`, ctx, true) };
  }
  return { css: '', inner: childrenHtml(el.children, `${path}.children`, ctx, false) };
}

const KIND_ALIASES = { 'list-view': 'flex', 'grid-view': 'grid' };

// `flowing`: the element is laid out by its flex or grid parent unless it has a position.
export function elementHtml(el, path, ctx, { flowing = false } = {}) {
  if (!el || typeof el !== 'object') return '';
  const kind = KIND_ALIASES[el.type] ?? el.type;
  ctx.count = (ctx.count ?? 0) + 1;
  const attrs = `data-path="${esc(path)}" data-type="${esc(String(el.type ?? ''))}"`;
  if (kind === 'vector') {
    const { box, svg } = vectorSvg(el);
    const css = boxStyle(el, { x: box.x, y: box.y, width: box.width, height: box.height }, [['transform-origin', 'center']]);
    return `<div class="el vector" ${attrs} style="${css}">${svg}</div>`;
  }
  const size = sizeOf(el);
  const placed = el.position && isNum(el.position.x) && isNum(el.position.y);
  const inFlow = flowing && !placed;
  const box = {
    x: placed ? el.position.x : 0,
    y: placed ? el.position.y : 0,
    width: size ? size.width : inFlow ? null : 0,
    height: size ? size.height : inFlow ? null : 0,
  };
  const w = size?.width ?? 0;
  const h = size?.height ?? 0;
  const cls = inFlow ? 'el flow' : 'el';
  let inner;
  let extra = [];
  switch (kind) {
    case 'text':
      inner = textHtml(el);
      break;
    case 'math':
      inner = mathHtml(el);
      break;
    case 'text-list':
      inner = textListHtml(el);
      break;
    case 'table':
      inner = tableHtml(el);
      break;
    case 'image':
      inner = imageHtml(el);
      break;
    case 'svg':
      inner = svgElementHtml(el);
      break;
    case 'chart':
      inner = chartSvg(el, w, h) ?? placeholderHtml(`Unknown chart type: ${esc(String(el.chart_type ?? 'none'))}`);
      break;
    case 'infographic':
      inner = infographicHtml(el, w, h, placeholderHtml);
      break;
    case 'container': {
      const pad = el.padding && typeof el.padding === 'object' ? el.padding : null;
      extra = [
        ['background', fillCss(el.fill)],
        ['border', strokeCss(el.stroke)],
        ['border-radius', radiusCss(el.border_radius)],
        ['box-shadow', shadowCss(el.shadow)],
        ['box-sizing', 'border-box'],
      ];
      const child = el.child && typeof el.child === 'object' ? el.child : null;
      if (child) {
        // A child without a position of its own sits inside the padding, filling what is left.
        const placedChild = child.position && isNum(child.position.x);
        const fill = placedChild || sizeOf(child) ? child : { ...child, size: { width: Math.max(0, w - num(pad?.left) - num(pad?.right)), height: Math.max(0, h - num(pad?.top) - num(pad?.bottom)) } };
        const positioned = placedChild ? fill : { ...fill, position: { x: num(pad?.left), y: num(pad?.top) } };
        inner = elementHtml(positioned, `${path}.child`, ctx);
      } else inner = '';
      break;
    }
    case 'flex':
    case 'grid':
    case 'group': {
      const { css, inner: kids } = layoutHtml(el, path, ctx, kind);
      return `<div class="${cls} layout" ${attrs} style="${boxStyle(el, box)};${css}">${kids}</div>`;
    }
    default:
      inner = placeholderHtml(`Unsupported element: ${esc(String(el.type ?? 'none'))}`);
  }
  return `<div class="${cls}" ${attrs} style="${boxStyle(el, box, extra)}">${inner}</div>`;
}
