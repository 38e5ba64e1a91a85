// Turns the font and icon packages of this folder into the installation's data files:
//   assets/fonts.json               the packaged font catalogue (one entry per family)
//   public/vendor/fonts/<id>/...    the catalogue's font files, served as /vendor/fonts/...
//   assets/icons.json               the icon list (name and tags per icon and weight)
//   static/icons/<weight>/*.svg     the icon files of the six weights
// Run by scripts/setup after `npm ci`: `node install_data/build_install_data.mjs [root]`.
// The root defaults to the folder above this one. Existing outputs are replaced whole, so a
// package removed from package.json leaves nothing behind.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(process.argv[2] ?? path.join(here, '..'));
const modules = path.join(here, 'node_modules');

// Only the Latin subset is shipped: it covers the templates and keeps the installation small.
const SUBSET = 'latin';
const ICON_WEIGHTS = ['bold', 'duotone', 'fill', 'light', 'regular', 'thin'];

function replaceFolder(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.tmp-${process.pid}`;
  fs.writeFileSync(tmp, `${JSON.stringify(value, null, 1)}\n`);
  fs.renameSync(tmp, file);
}

function dependencies() {
  return Object.keys(JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8')).dependencies ?? {});
}

// One catalogue entry per @fontsource family: the regular upright file is the family's URL, and
// every weight and style the package has in the subset is listed as a variant.
function buildFonts() {
  const publicFonts = path.join(root, 'public', 'vendor', 'fonts');
  replaceFolder(publicFonts);
  const catalog = [];
  for (const name of dependencies().filter((d) => d.startsWith('@fontsource/')).sort()) {
    const pkg = path.join(modules, name);
    const meta = JSON.parse(fs.readFileSync(path.join(pkg, 'metadata.json'), 'utf8'));
    if (!meta.subsets.includes(SUBSET)) throw new Error(`${name} has no ${SUBSET} subset`);
    const target = path.join(publicFonts, meta.id);
    fs.mkdirSync(target, { recursive: true });
    const variants = [];
    for (const weight of meta.weights) {
      for (const style of meta.styles) {
        const file = `${meta.id}-${SUBSET}-${weight}-${style}.woff2`;
        const source = path.join(pkg, 'files', file);
        if (!fs.existsSync(source)) continue;
        fs.copyFileSync(source, path.join(target, file));
        variants.push({ weight, style, url: `/vendor/fonts/${meta.id}/${file}` });
      }
    }
    const regular =
      variants.find((v) => v.weight === 400 && v.style === 'normal') ??
      variants.find((v) => v.style === 'normal') ??
      variants[0];
    if (!regular) throw new Error(`${name} has no ${SUBSET} woff2 file`);
    catalog.push({ font_name: meta.family, font_url: regular.url, category: meta.category, variants });
  }
  writeJson(path.join(root, 'assets', 'fonts.json'), catalog);
  return catalog.length;
}

// The icon list names every icon once per weight ("<name>-<weight>"), the form the icon index
// reads; tags are the package's tags and categories as one comma-separated text.
async function buildIcons() {
  const pkg = path.join(modules, '@phosphor-icons', 'core');
  const { icons } = await import(path.join(pkg, 'dist', 'index.mjs'));
  const list = [];
  for (const icon of icons) {
    const tags = [...new Set([...(icon.tags ?? []), ...(icon.categories ?? [])].filter((t) => !t.startsWith('*')))];
    for (const weight of ICON_WEIGHTS) list.push({ name: `${icon.name}-${weight}`, tags: tags.join(',') });
  }
  for (const weight of ICON_WEIGHTS) {
    const target = path.join(root, 'static', 'icons', weight);
    replaceFolder(target);
    const source = path.join(pkg, 'assets', weight);
    for (const file of fs.readdirSync(source)) if (file.endsWith('.svg')) fs.copyFileSync(path.join(source, file), path.join(target, file));
  }
  writeJson(path.join(root, 'assets', 'icons.json'), { icons: list });
  return icons.length;
}

const families = buildFonts();
const iconCount = await buildIcons();
process.stdout.write(`install data: ${families} font families, ${iconCount} icons in ${ICON_WEIGHTS.length} weights under ${root}\n`);
