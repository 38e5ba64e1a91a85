// The two picture formats between poppler and the slide PNGs: the raw PPM that pdftoppm
// writes (its own PNGs spend most of their time in a slow compression), and the PNG written
// here with a fast one. The rows go in unfiltered and zlib's fastest level packs them: its
// matches find the repeats of a slide's flat areas as well as a row filter would, in smaller
// files, and all of the work runs in zlib on the thread pool, none of it in JavaScript.

import fs from 'node:fs';
import zlib from 'node:zlib';
import { promisify } from 'node:util';

const deflate = promisify(zlib.deflate);

// Width, height and where the pixels start, of a binary 8-bit PPM (P6) as pdftoppm writes it.
// Anything else is refused: only poppler's own files are read here.
function readPpmHead(buf) {
  const head = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(buf.toString('latin1', 0, Math.min(buf.length, 64)));
  if (!head || head[3] !== '255') throw new Error('not an 8-bit binary PPM file');
  const width = Number(head[1]);
  const height = Number(head[2]);
  if (!(width > 0 && height > 0)) throw new Error('PPM picture has no pixels');
  return { width, height, offset: head[0].length };
}

// Working memory reused from one picture to the next: the rows of a PNG being packed. A fresh
// buffer the size of a slide costs more in page faults, as its memory is first touched, than
// packing the picture does, so the file is read straight into the rows and nothing is copied.
export class PictureMemory {
  rowsFor(width, height, channels) {
    const stride = width * channels;
    const size = (stride + 1) * height;
    if (!this.rows || this.rows.length < size) this.rows = Buffer.allocUnsafe(size);
    if (this.shape !== `${width}x${height}x${channels}`) {
      this.shape = `${width}x${height}x${channels}`;
      this.pixelRows = Array.from({ length: height }, (_, y) => this.rows.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    }
    for (let y = 0; y < height; y++) this.rows[y * (stride + 1)] = 0; // filter type: none
    return { rows: this.rows.subarray(0, size), pixelRows: this.pixelRows };
  }
}

// A PPM file read into the rows of a PNG held by `memory` (see encodePngRows); they stay valid
// until the next read into the same memory.
export function readPpmIntoRows(file, memory) {
  const fd = fs.openSync(file, 'r');
  try {
    const headBuf = Buffer.alloc(64);
    const headLength = fs.readSync(fd, headBuf, 0, 64, 0);
    const picture = readPpmHead(headBuf.subarray(0, headLength));
    const { rows, pixelRows } = memory.rowsFor(picture.width, picture.height, 3);
    // Read at once, each row landing after its filter byte; `filled` bytes of row `y` are in.
    const rowLength = picture.width * 3;
    for (let at = picture.offset, y = 0, filled = 0; y < picture.height; ) {
      const n = fs.readvSync(fd, [pixelRows[y].subarray(filled), ...pixelRows.slice(y + 1, y + 1024)], at);
      if (n === 0) throw new Error('PPM file is cut short');
      at += n;
      y += Math.floor((filled + n) / rowLength);
      filled = (filled + n) % rowLength;
    }
    return { width: picture.width, height: picture.height, channels: 3, rows };
  } finally {
    fs.closeSync(fd);
  }
}

// zlib's own CRC where Node has it (20.15 and later), else the table-driven one.
const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function tableCrc32(buf) {
  let c = -1;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

export const crc32 = typeof zlib.crc32 === 'function' ? (buf) => zlib.crc32(buf) : tableCrc32;

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit RGB or RGBA PNG of rows laid out as PNG rows, each after its filter byte. The
// deflate runs on libuv's thread pool, so that several pictures are packed at once, each in a
// memory of its own.
export async function encodePngRows({ width, height, channels, rows }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  const idat = await deflate(rows, { level: 1 });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
}
