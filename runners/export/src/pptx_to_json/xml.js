// XML parts read with fast-xml-parser in document order. Office parts never carry a DTD, so
// one that does is refused outright: no entity declared in the file is ever expanded.

import { XMLParser, XMLValidator } from 'fast-xml-parser';
import { PackageError } from './zip_guard.js';

const parser = new XMLParser({
  preserveOrder: true,
  ignoreAttributes: false,
  attributeNamePrefix: '',
  parseTagValue: false,
  parseAttributeValue: false,
  trimValues: false,
  htmlEntities: true,
  processEntities: true,
  ignoreDeclaration: true,
  ignorePiTags: true,
  maxNestedTags: 256,
});

export function parseXml(buf, partName) {
  const text = Buffer.isBuffer(buf) ? buf.toString('utf8') : String(buf);
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) throw new PackageError(`The PPTX part ${partName} declares a DTD or entities, which is not accepted`);
  const valid = XMLValidator.validate(text);
  if (valid !== true) throw new PackageError(`The PPTX part ${partName} is not well-formed XML: ${valid.err?.msg || 'invalid'}`);
  try {
    return { [':root']: parser.parse(text) };
  } catch (err) {
    throw new PackageError(`The PPTX part ${partName} is not well-formed XML: ${err.message}`);
  }
}

export const tagOf = (n) => {
  if (!n || typeof n !== 'object') return null;
  for (const k of Object.keys(n)) if (k !== ':@') return k;
  return null;
};
export const kids = (n) => {
  const t = tagOf(n);
  const v = t ? n[t] : null;
  return Array.isArray(v) ? v : [];
};
export const attr = (n, name) => (n && n[':@'] ? n[':@'][name] : undefined);
export const child = (n, name) => kids(n).find((c) => tagOf(c) === name) || null;
export const children = (n, name) => kids(n).filter((c) => tagOf(c) === name);

// Follows a chain of child names: at(n, 'p:cSld', 'p:spTree').
export function at(n, ...names) {
  let cur = n;
  for (const name of names) {
    cur = child(cur, name);
    if (!cur) return null;
  }
  return cur;
}

// All text below a node, in order.
export function textOf(n) {
  if (!n) return '';
  if (Object.prototype.hasOwnProperty.call(n, '#text')) return String(n['#text']);
  return kids(n).map(textOf).join('');
}

export const num = (v, d = null) => {
  if (v === undefined || v === null || v === '') return d;
  const x = Number(v);
  return Number.isFinite(x) ? x : d;
};

// A document's root element (the first child that is an element).
export const rootOf = (doc) => kids(doc).find((c) => tagOf(c) && !tagOf(c).startsWith('?')) || null;
