// What a page needs in its head to draw Smart slides: the utility CSS of the classes they use
// and, when any of them draws a chart, the chart library. Also readies the slides' HTML: their
// assets are read through the deck's API and put in as data URIs.

import { chartRuntimeHtml } from './chart_runtime.js';
import { classTokens, inlineSmartAssets } from './smart_html.js';
import { utilityCss } from './utility_css.js';

// A style sheet's text inside <style>: nothing in it (an arbitrary class value can hold any
// text) may close the element.
const styleElement = (css) => `<style>${css.replace(/<\/(style)/gi, '<\\/$1')}</style>`;

export async function smartPageHead(htmlList) {
  if (!htmlList.length) return { head: '', scripts: false };
  const css = await utilityCss(classTokens(htmlList));
  const scripts = htmlList.some((h) => /<script>/i.test(String(h)));
  return { head: styleElement(css) + (scripts ? chartRuntimeHtml() : ''), scripts };
}

// Each slide's HTML with the assets it names on the deck's API inlined.
export async function inlineSmartSlides(htmlList, resolveAsset) {
  return Promise.all(htmlList.map((h) => inlineSmartAssets(String(h), resolveAsset)));
}
