// The package's parts and relationships (Open Packaging Conventions): part names are paths
// inside the zip without a leading "/", relationship targets resolve against the source
// part's folder, and parsed parts are cached since layouts and masters are shared.

import path from 'node:path/posix';
import { attr, children, parseXml, rootOf } from './xml.js';

export class OpcPackage {
  constructor(guarded) {
    this.pkg = guarded;
    this.xmlCache = new Map();
    this.relsCache = new Map();
  }

  async xml(partName) {
    if (!partName) return null;
    if (!this.xmlCache.has(partName)) {
      const buf = await this.pkg.read(partName);
      this.xmlCache.set(partName, buf ? rootOf(parseXml(buf, partName)) : null);
    }
    return this.xmlCache.get(partName);
  }

  bytes(partName) {
    return this.pkg.read(partName);
  }

  // Relationships of a part: Map rId -> { type, target (part name or external URL), external }.
  async rels(partName) {
    if (this.relsCache.has(partName)) return this.relsCache.get(partName);
    const dir = path.dirname(partName);
    const relsName = path.join(dir === '.' ? '' : dir, '_rels', path.basename(partName) + '.rels');
    const root = await this.xml(relsName);
    const map = new Map();
    for (const r of root ? children(root, 'Relationship') : []) {
      const target = attr(r, 'Target') || '';
      const external = attr(r, 'TargetMode') === 'External';
      const resolved = external ? target : target.startsWith('/') ? target.slice(1) : path.normalize(path.join(dir, target));
      map.set(attr(r, 'Id'), { type: attr(r, 'Type') || '', target: resolved, external });
    }
    this.relsCache.set(partName, map);
    return map;
  }

  async relTarget(partName, rId) {
    const r = (await this.rels(partName)).get(rId);
    return r && !r.external && !r.target.startsWith('..') ? r.target : null;
  }

  // The first internal target of a relationship whose type ends with `suffix`.
  async relOfType(partName, suffix) {
    for (const r of (await this.rels(partName)).values()) if (!r.external && r.type.endsWith(suffix)) return r.target;
    return null;
  }
}
