// The utility-class CSS of Smart slides, compiled here from the class names the slides use by
// the `tailwindcss` package itself (no CDN script, nothing fetched), so a slide looks as it
// does in a browser that loads the same styles.
//
// The base styles that come with the utilities (the "preflight" reset) are scoped to Smart
// slides: slides drawn from trees share the page and must keep the renderer's own defaults.

import fs from 'node:fs';
import path from 'node:path';
import { packageFolder } from './package_files.js';

let loaded = null;

function tailwindFile(name) {
  return path.join(packageFolder('tailwindcss'), name);
}

// The reset rules of the package with their document-level selectors turned into the Smart
// slide's own root, wrapped in a scope so they reach nothing outside it.
function scopedPreflight() {
  const css = fs.readFileSync(tailwindFile('preflight.css'), 'utf8');
  return `@layer base {\n@scope (.smart-slide) {\n${css.replace(/^\s*@layer\s+base\s*\{/m, '{').replace(/\bhtml,\s*:host\b/g, ':scope').replace(/(^|[\s,{}])(html|:host)(?=[\s,{:])/g, '$1:scope')}\n}\n}`;
}

const INPUT = () => `@layer theme, base, components, utilities;
@import "tailwindcss/theme.css" layer(theme);
${scopedPreflight()}
@import "tailwindcss/utilities.css" layer(utilities);
`;

async function compiler() {
  if (!loaded) {
    loaded = (async () => {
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
    })();
  }
  return loaded;
}

// CSS for the given class tokens. Tokens that are no utility are ignored by the compiler.
export async function utilityCss(tokens) {
  const c = await compiler();
  return c.build(tokens);
}
