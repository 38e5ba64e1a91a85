// The decoded pixels of all the pictures one task draws, held to a budget. The browser keeps
// every picture of a page decoded, four bytes a pixel, whatever its file's size: eight photos of
// 7700 x 7700 are 1.8 GiB in the renderer. Pictures reach a page by many roads (kept copies of
// outside URLs, the owner's uploads and template files read through the API, data: URIs written
// into a slide, Smart slides' images and CSS backgrounds, pictures inside SVG markup and SVG
// pictures, which the browser decodes like any other), and all of them are data URIs by the
// time the page is built, so the budget is taken here, over the slides as they are about to be
// drawn, and no road passes it by. Pictures are counted in the deck's order, each distinct
// picture once however often it is drawn; one past the budget is left out and draws as the
// placeholder, with a warning.

import { MAX_PICTURE_PIXELS, rasterPixels, walkElements } from './image_sources.js';

// The server hands its setting on (EXPORT_MAX_PICTURE_PIXELS); this is its default.
export const DEFAULT_PICTURE_PIXEL_BUDGET = 64 * 1024 * 1024;

export function pictureBudgetFromEnv(env = process.env) {
  const n = Number(String(env.EXPORT_MAX_PICTURE_PIXELS ?? '').trim());
  return Number.isSafeInteger(n) && n > 0 ? n : DEFAULT_PICTURE_PIXEL_BUDGET;
}

// Data URIs of pictures in markup (attributes, srcset, CSS url(), SVG <image> and <feImage>). A
// browser reads a base64 payload across white space and a media type in any case, and so does
// this; a URI written percent-escaped, as inside an SVG data URI that is not in base64, is found
// in that form.
const MARKUP_DATA_URI = /data:image\/[a-z0-9.+-]+(?:;[a-z0-9=.+-]+)*;base64,[A-Za-z0-9+/]+(?:\s+[A-Za-z0-9+/]+)*\s*={0,2}/gi;
const ESCAPED_DATA_URI = /data%3Aimage%2F[a-z0-9.+-]+(?:%3B[a-z0-9=.+-]+)*%3Bbase64%2C(?:[A-Za-z0-9]|%2B|%2F)+(?:%3D){0,2}/gi;
const SVG_DATA_URI = /^data:image\/svg\+xml((?:;[^,;]*)*?)(;base64)?,/i;
// An SVG picture may hold pictures of its own, SVG ones among them, each drawn by the browser;
// past this many levels of SVG in SVG a picture is left out rather than read further.
export const MAX_SVG_PICTURE_NESTING = 4;

// The markup text of an SVG data URI, null when it is none or cannot be read.
function svgText(uri) {
  const m = SVG_DATA_URI.exec(uri);
  if (!m) return null;
  const payload = uri.slice(m[0].length);
  if (m[2]) return Buffer.from(payload.replace(/\s+/g, ''), 'base64').toString('utf8');
  try {
    return decodeURIComponent(payload);
  } catch {
    return null;
  }
}

class PixelBudget {
  constructor(limit, warnings) {
    this.limit = limit;
    this.spent = 0;
    this.seen = new Map(); // data URI -> the URI drawn in its place ('' when left out)
    this.warnings = warnings;
  }

  // The picture `uri` as drawn: itself, '' when it is left out, or for an SVG picture the same
  // picture with the pictures inside it held to the budget too. `nesting` counts the SVG
  // pictures around this one.
  keep(uri, where, nesting = 0) {
    if (typeof uri !== 'string' || !/^data:/i.test(uri)) return uri;
    if (this.seen.has(uri)) return this.seen.get(uri);
    const svg = svgText(uri);
    const kept = svg !== null ? this.keepSvg(uri, svg, where, nesting) : this.keepRaster(uri, where);
    this.seen.set(uri, kept);
    return kept;
  }

  keepRaster(uri, where) {
    const pixels = rasterPixels(uri.replace(/\s+/g, ''));
    if (pixels > MAX_PICTURE_PIXELS) {
      this.warnings.push(`a picture of ${where} is drawn as the placeholder: its ${pixels} pixels are more than one picture may have (${MAX_PICTURE_PIXELS})`);
      return '';
    }
    if (pixels > this.limit - this.spent) {
      this.warnings.push(
        `a picture of ${where} is drawn as the placeholder: its ${pixels} pixels pass the export's budget of ${this.limit} decoded pixels (EXPORT_MAX_PICTURE_PIXELS), ${this.spent} already taken`,
      );
      return '';
    }
    this.spent += pixels;
    return uri;
  }

  keepSvg(uri, text, where, nesting) {
    if (nesting >= MAX_SVG_PICTURE_NESTING) {
      this.warnings.push(`a picture of ${where} is drawn as the placeholder: it nests SVG pictures more than ${MAX_SVG_PICTURE_NESTING} levels deep`);
      return '';
    }
    const kept = this.keepInMarkup(text, where, nesting + 1);
    return kept === text ? uri : `data:image/svg+xml;base64,${Buffer.from(kept, 'utf8').toString('base64')}`;
  }

  // `markup` (HTML or SVG) with each picture in it as drawn.
  keepInMarkup(markup, where, nesting = 0) {
    return markup
      .replace(MARKUP_DATA_URI, (uri) => this.keep(uri, where, nesting))
      .replace(ESCAPED_DATA_URI, (escaped) => {
        const uri = decodeURIComponent(escaped);
        const kept = this.keep(uri, where, nesting);
        return kept === uri ? escaped : encodeURIComponent(kept);
      });
  }
}

// Leaves out, in place, the pictures of `slides` ({layout, html}, in the deck's order) past
// `limit` decoded pixels together; the reasons are added to `warnings`. Pictures inside SVG (an
// SVG element's markup, SVG pictures, SVG in a Smart slide) are counted as the browser draws them.
export function keepPicturesWithinBudget(slides, limit, warnings) {
  const budget = new PixelBudget(limit, warnings);
  slides.forEach((slide, i) => {
    const where = `slide ${i + 1}`;
    if (slide.layout) {
      walkElements(slide.layout, (el) => {
        if (el.type === 'image') el.data = budget.keep(el.data, where);
        if (el.type === 'svg' && typeof el.svg === 'string') el.svg = budget.keepInMarkup(el.svg, where);
        if (el.type !== 'infographic' || !el.data || typeof el.data !== 'object') return;
        if (typeof el.data.center_image === 'string') el.data.center_image = budget.keep(el.data.center_image, where);
        for (const item of Array.isArray(el.data.items) ? el.data.items : []) {
          const icon = item && typeof item === 'object' ? item.icon : null;
          if (icon && typeof icon === 'object' && typeof icon.url === 'string') icon.url = budget.keep(icon.url, where);
        }
      });
    }
    if (typeof slide.html === 'string') slide.html = budget.keepInMarkup(slide.html, where);
  });
  return slides;
}
