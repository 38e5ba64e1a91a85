// Opening an uploaded package without trusting it. The central directory is read first and a
// package whose entries claim too much (in total, or inflating far beyond their compressed
// size) is refused before anything is inflated; while an entry is inflated its bytes are
// counted again, since a hostile archive can understate its sizes in the directory.

import JSZip from 'jszip';

// The server's own defaults; the server hands its settings to the runner in the environment
// (ZIP_MAX_ENTRY_BYTES, ZIP_MAX_PACKAGE_BYTES, ZIP_MAX_COMPRESSION_RATIO), read by limitsFromEnv.
export const LIMITS = Object.freeze({
  maxTotalUnpacked: 1024 * 1024 * 1024,
  maxEntryUnpacked: 256 * 1024 * 1024,
  // 0 turns the ratio check off.
  maxRatio: 100,
  // Below this size a high ratio is harmless (a part of repeated blanks compresses well).
  ratioFloor: 1024 * 1024,
  maxEntries: 20000,
});

// A whole decimal number, or null (as the server reads these settings).
function wholeNumber(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  if (!/^\d+$/.test(text)) return null;
  const n = Number(text);
  return Number.isSafeInteger(n) ? n : null;
}

// The limits the environment sets; a value that is not a whole number (the sizes: above zero)
// keeps the default.
export function limitsFromEnv(env = process.env) {
  const positive = (name, fallback) => {
    const n = wholeNumber(env[name]);
    return n !== null && n > 0 ? n : fallback;
  };
  return Object.freeze({
    ...LIMITS,
    maxEntryUnpacked: positive('ZIP_MAX_ENTRY_BYTES', LIMITS.maxEntryUnpacked),
    maxTotalUnpacked: positive('ZIP_MAX_PACKAGE_BYTES', LIMITS.maxTotalUnpacked),
    maxRatio: wholeNumber(env.ZIP_MAX_COMPRESSION_RATIO) ?? LIMITS.maxRatio,
  });
}

const ratioExceeded = (limits, unpacked, compressed) =>
  limits.maxRatio > 0 && unpacked > limits.ratioFloor && unpacked > limits.maxRatio * Math.max(1, compressed);

export class PackageError extends Error {
  constructor(message) {
    super(message);
    this.name = 'PackageError';
  }
}

const EOCD_SIG = 0x06054b50;
const CEN_SIG = 0x02014b50;

function findEndOfDirectory(buf) {
  const stop = Math.max(0, buf.length - 22 - 0xffff);
  for (let i = buf.length - 22; i >= stop; i--) if (buf.readUInt32LE(i) === EOCD_SIG) return i;
  return -1;
}

// The entries as the central directory states them: name, compressed and unpacked sizes.
export function readCentralDirectory(buf, limits = LIMITS) {
  if (!Buffer.isBuffer(buf) || buf.length < 22) throw new PackageError('The file is not a PPTX package (too short to be a zip archive)');
  const eocd = findEndOfDirectory(buf);
  if (eocd < 0) throw new PackageError('The file is not a PPTX package (no zip central directory)');
  const count = buf.readUInt16LE(eocd + 10);
  const size = buf.readUInt32LE(eocd + 12);
  const offset = buf.readUInt32LE(eocd + 16);
  if (count === 0xffff || offset === 0xffffffff) throw new PackageError('The PPTX package uses ZIP64, which is not accepted');
  if (count > limits.maxEntries) throw new PackageError(`The PPTX package has too many entries (${count})`);
  if (offset + size > eocd) throw new PackageError('The PPTX package is corrupt (central directory out of bounds)');
  const entries = [];
  let p = offset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > buf.length || buf.readUInt32LE(p) !== CEN_SIG) throw new PackageError('The PPTX package is corrupt (bad central directory entry)');
    const method = buf.readUInt16LE(p + 10);
    const compressed = buf.readUInt32LE(p + 20);
    const unpacked = buf.readUInt32LE(p + 24);
    const nameLen = buf.readUInt16LE(p + 28);
    const extraLen = buf.readUInt16LE(p + 30);
    const commentLen = buf.readUInt16LE(p + 32);
    const name = buf.toString('utf8', p + 46, p + 46 + nameLen);
    if (compressed === 0xffffffff || unpacked === 0xffffffff) throw new PackageError('The PPTX package uses ZIP64, which is not accepted');
    entries.push({ name, method, compressed, unpacked });
    p += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

export function checkDirectory(entries, limits = LIMITS) {
  let total = 0;
  for (const e of entries) {
    total += e.unpacked;
    if (e.unpacked > limits.maxEntryUnpacked) throw new PackageError(`The PPTX package entry ${e.name} is too large when unpacked (${e.unpacked} bytes)`);
    if (ratioExceeded(limits, e.unpacked, e.compressed))
      throw new PackageError(`The PPTX package entry ${e.name} has a compression ratio above ${limits.maxRatio}`);
  }
  if (total > limits.maxTotalUnpacked) throw new PackageError(`The PPTX package unpacks to more than ${limits.maxTotalUnpacked} bytes`);
}

// A package whose entries are read under a shared byte budget.
export class GuardedPackage {
  static async open(buf, limits = LIMITS) {
    const entries = readCentralDirectory(buf, limits);
    checkDirectory(entries, limits);
    let zip;
    try {
      zip = await JSZip.loadAsync(buf, { checkCRC32: false });
    } catch (err) {
      throw new PackageError(`The PPTX package is corrupt: ${err.message}`);
    }
    return new GuardedPackage(zip, entries, limits);
  }

  constructor(zip, entries, limits) {
    this.zip = zip;
    this.limits = limits;
    this.sizes = new Map(entries.map((e) => [e.name, e]));
    this.inflated = 0;
  }

  has(name) {
    const f = this.zip.file(name);
    return !!f && !f.dir;
  }

  names() {
    return Object.keys(this.zip.files).filter((n) => !this.zip.files[n].dir);
  }

  // The entry's bytes, or null when there is no such entry.
  async read(name) {
    const file = this.zip.file(name);
    if (!file || file.dir) return null;
    const stated = this.sizes.get(name);
    const cap = Math.min(this.limits.maxEntryUnpacked, Math.max(stated?.unpacked ?? 0, 0) + 1024, this.limits.maxTotalUnpacked - this.inflated);
    const compressed = stated?.compressed ?? 0;
    return new Promise((resolve, reject) => {
      const chunks = [];
      let got = 0;
      let done = false;
      const fail = (msg) => {
        if (done) return;
        done = true;
        helper.pause();
        reject(new PackageError(msg));
      };
      const helper = file.internalStream('uint8array');
      helper
        .on('data', (chunk) => {
          if (done) return;
          got += chunk.length;
          if (got > cap) return fail(`The PPTX package entry ${name} unpacks to more than its stated size or the package limit`);
          if (ratioExceeded(this.limits, got, compressed))
            return fail(`The PPTX package entry ${name} has a compression ratio above ${this.limits.maxRatio}`);
          chunks.push(Buffer.from(chunk));
        })
        .on('error', (err) => {
          if (done) return;
          done = true;
          reject(new PackageError(`The PPTX package entry ${name} is corrupt: ${err.message}`));
        })
        .on('end', () => {
          if (done) return;
          done = true;
          this.inflated += got;
          resolve(Buffer.concat(chunks));
        })
        .resume();
    });
  }
}
