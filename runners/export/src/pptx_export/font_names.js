// The names an embedded face carries. A reader finds an embedded face by the family name inside
// the font file, and the runs name the deck's family: a file that calls itself otherwise is
// never used. Static faces cut from a variable font often keep the name of the font's first
// master ("Space Grotesk Light" for every weight of Space Grotesk), so the regular and bold
// faces of such a family were skipped and the text drawn in a fallback font, heavier and wider
// than the PDF's. Each embedded face is therefore given the deck's family name and the style
// name of the slot it fills (Regular, Bold, Italic, Bold Italic), which is also what
// PowerPoint's style linking expects of a family's four faces.

const STYLE = { regular: 'Regular', bold: 'Bold', italic: 'Italic', boldItalic: 'Bold Italic' };
// Family, subfamily, full name, PostScript name; the typographic and WWS names go, since they
// would name the family again, and differently.
const REPLACED = new Set([1, 2, 4, 6, 16, 17, 21, 22]);
const WINDOWS = { platform: 3, encoding: 1, language: 0x409 };
const MAC = { platform: 1, encoding: 0, language: 0 };

const pad4 = (n) => (n + 3) & ~3;

function checksum(buf) {
  const b = buf.length % 4 ? Buffer.concat([buf, Buffer.alloc(4 - (buf.length % 4))]) : buf;
  let sum = 0;
  for (let i = 0; i < b.length; i += 4) sum = (sum + b.readUInt32BE(i)) >>> 0;
  return sum;
}

function tablesOf(ttf) {
  const n = ttf.readUInt16BE(4);
  const out = [];
  for (let i = 0; i < n; i++) {
    const at = 12 + i * 16;
    const offset = ttf.readUInt32BE(at + 8);
    const length = ttf.readUInt32BE(at + 12);
    if (offset + length > ttf.length) throw new Error('a font table lies outside the file');
    out.push({ tag: ttf.toString('latin1', at, at + 4), data: ttf.subarray(offset, offset + length) });
  }
  return out;
}

function utf16be(s) {
  const le = Buffer.from(s, 'utf16le');
  const be = Buffer.alloc(le.length);
  for (let i = 0; i < le.length; i += 2) be.writeUInt16BE(le.readUInt16LE(i), i);
  return be;
}

// The records of a name table that stay: [{ platform, encoding, language, id, bytes }].
function keptRecords(name) {
  if (!name || name.length < 6 || name.readUInt16BE(0) > 1) return [];
  const count = name.readUInt16BE(2);
  const storage = name.readUInt16BE(4);
  const out = [];
  for (let i = 0; i < count && 6 + i * 12 + 12 <= name.length; i++) {
    const at = 6 + i * 12;
    const id = name.readUInt16BE(at + 6);
    if (REPLACED.has(id)) continue;
    const start = storage + name.readUInt16BE(at + 10);
    const length = name.readUInt16BE(at + 8);
    if (start + length > name.length) continue;
    const bytes = name.subarray(start, start + length);
    out.push({ platform: name.readUInt16BE(at), encoding: name.readUInt16BE(at + 2), language: name.readUInt16BE(at + 4), id, bytes });
  }
  return out;
}

export function postscriptName(family, slot) {
  const clean = (s) => s.replace(/[^A-Za-z0-9]/g, '');
  return `${clean(family) || 'Font'}-${clean(STYLE[slot] ?? 'Regular')}`.slice(0, 63);
}

function nameTable(old, family, slot) {
  const style = STYLE[slot] ?? 'Regular';
  const names = { 1: family, 2: style, 4: style === 'Regular' ? family : `${family} ${style}`, 6: postscriptName(family, slot) };
  const records = keptRecords(old);
  for (const [id, value] of Object.entries(names)) {
    records.push({ ...WINDOWS, id: +id, bytes: utf16be(value) });
    // Mac Roman records only where the name is plain ASCII.
    if (/^[\x20-\x7e]*$/.test(value)) records.push({ ...MAC, id: +id, bytes: Buffer.from(value, 'latin1') });
  }
  records.sort((a, b) => a.platform - b.platform || a.encoding - b.encoding || a.language - b.language || a.id - b.id);
  const head = Buffer.alloc(6 + records.length * 12);
  head.writeUInt16BE(0, 0);
  head.writeUInt16BE(records.length, 2);
  head.writeUInt16BE(head.length, 4);
  let offset = 0;
  records.forEach((r, i) => {
    const at = 6 + i * 12;
    head.writeUInt16BE(r.platform, at);
    head.writeUInt16BE(r.encoding, at + 2);
    head.writeUInt16BE(r.language, at + 4);
    head.writeUInt16BE(r.id, at + 6);
    head.writeUInt16BE(r.bytes.length, at + 8);
    head.writeUInt16BE(offset, at + 10);
    offset += r.bytes.length;
  });
  return Buffer.concat([head, ...records.map((r) => r.bytes)]);
}

// The face with the names of `family` in `slot` (regular, bold, italic, boldItalic): a new
// TrueType/OpenType file, its tables in tag order, checksums and the head table's adjustment
// computed anew.
export function withFamilyName(ttf, family, slot) {
  const tables = tablesOf(ttf).map((t) => (t.tag === 'name' ? { tag: 'name', data: nameTable(t.data, family, slot) } : t));
  if (!tables.some((t) => t.tag === 'name')) tables.push({ tag: 'name', data: nameTable(null, family, slot) });
  tables.sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  const n = tables.length;
  const dir = Buffer.alloc(12 + n * 16);
  dir.writeUInt32BE(ttf.readUInt32BE(0), 0);
  let pow = 1;
  let log = 0;
  while (pow * 2 <= n) [pow, log] = [pow * 2, log + 1];
  dir.writeUInt16BE(n, 4);
  dir.writeUInt16BE(pow * 16, 6);
  dir.writeUInt16BE(log, 8);
  dir.writeUInt16BE(n * 16 - pow * 16, 10);
  const bodies = [];
  let offset = dir.length;
  let headAt = -1;
  tables.forEach((t, i) => {
    const data = Buffer.from(t.data);
    if (t.tag === 'head' && data.length >= 12) {
      data.writeUInt32BE(0, 8);
      headAt = offset;
    }
    const at = 12 + i * 16;
    dir.write(t.tag, at, 4, 'latin1');
    dir.writeUInt32BE(checksum(data), at + 4);
    dir.writeUInt32BE(offset, at + 8);
    dir.writeUInt32BE(data.length, at + 12);
    bodies.push(data, Buffer.alloc(pad4(data.length) - data.length));
    offset += pad4(data.length);
  });
  const out = Buffer.concat([dir, ...bodies]);
  if (headAt >= 0) out.writeUInt32BE((0xb1b0afba - checksum(out)) >>> 0, headAt + 8);
  return out;
}
