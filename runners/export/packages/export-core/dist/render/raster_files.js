// The two picture formats between poppler and the slide PNGs: the raw PPM that pdftoppm
// writes (its own PNGs spend most of their time in a slow compression), and the PNG written
// here with a fast one: rows stored as the difference from the row above, which turns
// the flat areas of a slide into runs that a quick deflate packs well.

import zlib from 'node:zlib';
import { promisify } from 'node:util';

const deflate = promisify(zlib.deflate);

// Width, height, channels (3) and the pixels, row after row, of a binary 8-bit PPM (P6), as
// pdftoppm writes it. Anything else is refused: only poppler's own files are read here.
export function readPpm(buf) {
  const head = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(buf.toString('latin1', 0, Math.min(buf.length, 64)));
  if (!head || head[3] !== '255') throw new Error('not an 8-bit binary PPM file');
  const width = Number(head[1]);
  const height = Number(head[2]);
  const pixels = buf.subarray(head[0].length);
  if (pixels.length < width * height * 3) throw new Error('PPM file is cut short');
  return { width, height, channels: 3, pixels: pixels.subarray(0, width * height * 3) };
}

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

function crc32(buf) {
  let c = -1;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit RGB or RGBA PNG of the pixels. The deflate runs on libuv's thread pool, so that
// several pictures are packed at once.
export async function encodePng({ width, height, channels, pixels }) {
  const stride = width * channels;
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    const out = y * (stride + 1);
    const line = y * stride;
    if (y === 0) {
      pixels.copy(rows, out + 1, 0, stride);
      continue;
    }
    rows[out] = 2; // "up": each byte less the byte above it
    for (let i = 0; i < stride; i++) rows[out + 1 + i] = pixels[line + i] - pixels[line - stride + i];
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  const idat = await deflate(rows, { level: 1, strategy: zlib.constants.Z_RLE });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
}
