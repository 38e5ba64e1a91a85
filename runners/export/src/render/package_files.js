// Files shipped inside the runner's npm packages (style sheets, browser scripts), found in the
// nearest node_modules folder above this package, as Node itself would find the package.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const found = new Map();

export function packageFolder(name) {
  if (found.has(name)) return found.get(name);
  for (let dir = HERE; ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'node_modules', name);
    if (fs.existsSync(path.join(candidate, 'package.json'))) {
      found.set(name, candidate);
      return candidate;
    }
    if (path.dirname(dir) === dir) throw new Error(`the npm package ${name} is not installed`);
  }
}

export function packageText(name, file) {
  return fs.readFileSync(path.join(packageFolder(name), file), 'utf8');
}
