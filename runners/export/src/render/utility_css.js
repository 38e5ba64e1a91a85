// The utility-class CSS of Smart slides, compiled here from the class names the slides use by
// the `tailwindcss` package itself (no CDN script, nothing fetched), so a slide looks as it
// does in a browser that loads the same styles.
//
// The base styles that come with the utilities (the "preflight" reset) are scoped to Smart
// slides: slides drawn from trees share the page and must keep the renderer's own defaults.

import fs from 'node:fs';
import path from 'node:path';
import { packageFolder } from './package_files.js';

// The compiler readied for the next task (see utilityCss).
let spare = null;
let preflight = null;

function tailwindFile(name) {
  return path.join(packageFolder('tailwindcss'), name);
}

// The reset rules of the package with their document-level selectors turned into the Smart
// slide's own root, wrapped in a scope so they reach nothing outside it.
function scopedPreflight() {
  if (preflight) return preflight;
  const css = fs.readFileSync(tailwindFile('preflight.css'), 'utf8');
  preflight = `@layer base {\n@scope (.smart-slide) {\n${css.replace(/^\s*@layer\s+base\s*\{/m, '{').replace(/\bhtml,\s*:host\b/g, ':scope').replace(/(^|[\s,{}])(html|:host)(?=[\s,{:])/g, '$1:scope')}\n}\n}`;
  return preflight;
}

const INPUT = () => `@layer theme, base, components, utilities;
@import "tailwindcss/theme.css" layer(theme);
${scopedPreflight()}
@import "tailwindcss/utilities.css" layer(utilities);
`;

async function freshCompiler() {
  const { compile } = await import('tailwindcss');
  return compile(INPUT(), {
    base: packageFolder('tailwindcss'),
    // Only the package's own style sheets can be imported; a slide names none.
    loadStylesheet: async (id, base) => {
      const name = id.replace(/^tailwindcss\/?/, '') || 'index.css';
      if (!/^[a-z-]+\.css$/.test(name)) throw new Error(`style sheet ${id} is not available`);
      const file = tailwindFile(name);
      return { path: file, base: path.dirname(file), content: fs.readFileSync(file, 'utf8') };
    },
    loadModule: async (id) => {
      throw new Error(`module ${id} is not available`);
    },
  });
}

// CSS for the given class tokens. Tokens that are no utility are ignored by the compiler.
//
// A compiler serves one task only: it keeps every class it was ever asked for and writes them
// all again in each later answer, so one shared by a long-lived runner grew with every deck
// (arbitrary values make the classes endless) and gave each task the rules of the decks before
// it. The next task's compiler is readied as soon as one is taken, while this task is still
// drawing, so that compiling (tens of milliseconds) is mostly out of the tasks' way.
export async function utilityCss(tokens) {
  const taken = spare ?? freshCompiler();
  spare = freshCompiler();
  spare.catch(() => {});
  return (await taken).build(tokens);
}
