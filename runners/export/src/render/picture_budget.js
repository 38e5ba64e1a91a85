// The decoded pixels of all the pictures one task draws, held to a budget. The browser keeps
// every picture of a page decoded, four bytes a pixel, whatever its file's size: eight photos of
// 7700 x 7700 are 1.8 GiB in the renderer. Pictures reach a page by many roads (kept copies of
// outside URLs, the owner's uploads and template files read through the API, data: URIs written
// into a slide, Smart slides' images and CSS backgrounds), and all of them are data URIs by the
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

// Raster data URIs in markup (attributes, srcset, CSS url()); non-base64 ones are vector text.
const MARKUP_DATA_URI = /data:image\/[a-zA-Z0-9.+-]+(?:;[a-zA-Z0-9=.+-]+)*;base64,[A-Za-z0-9+/]+={0,2}/g;

class PixelBudget {
  constructor(limit, warnings) {
    this.limit = limit;
    this.spent = 0;
    this.seen = new Map(); // data URI -> whether it is drawn
    this.warnings = warnings;
  }

  admit(uri, where) {
    if (typeof uri !== 'string' || !uri.startsWith('data:')) return true;
    if (this.seen.has(uri)) return this.seen.get(uri);
    const pixels = rasterPixels(uri);
    const drawn = pixels <= MAX_PICTURE_PIXELS && pixels <= this.limit - this.spent;
    if (drawn) this.spent += pixels;
    else if (pixels > MAX_PICTURE_PIXELS) this.warnings.push(`a picture of ${where} is drawn as the placeholder: its ${pixels} pixels are more than one picture may have (${MAX_PICTURE_PIXELS})`);
    else
      this.warnings.push(
        `a picture of ${where} is drawn as the placeholder: its ${pixels} pixels pass the export's budget of ${this.limit} decoded pixels (EXPORT_MAX_PICTURE_PIXELS), ${this.spent} already taken`,
      );
    this.seen.set(uri, drawn);
    return drawn;
  }
}

// Leaves out, in place, the pictures of `slides` ({layout, html}, in the deck's order) past
// `limit` decoded pixels together; the reasons are added to `warnings`.
export function keepPicturesWithinBudget(slides, limit, warnings) {
  const budget = new PixelBudget(limit, warnings);
  slides.forEach((slide, i) => {
    const where = `slide ${i + 1}`;
    if (slide.layout) {
      walkElements(slide.layout, (el) => {
        if (el.type === 'image' && !budget.admit(el.data, where)) el.data = '';
        if (el.type !== 'infographic' || !el.data || typeof el.data !== 'object') return;
        if (!budget.admit(el.data.center_image, where)) el.data.center_image = '';
        for (const item of Array.isArray(el.data.items) ? el.data.items : []) {
          const icon = item && typeof item === 'object' ? item.icon : null;
          if (icon && typeof icon === 'object' && !budget.admit(icon.url, where)) icon.url = '';
        }
      });
    }
    if (typeof slide.html === 'string') slide.html = slide.html.replace(MARKUP_DATA_URI, (uri) => (budget.admit(uri, where) ? uri : ''));
  });
  return slides;
}
