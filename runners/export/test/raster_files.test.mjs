// The slide pictures' last step: poppler's PPM files packed as PNGs, read straight into
// working memory that is reused from one picture to the next.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, describe, it } from 'node:test';
import { PictureMemory, encodePngRows, readPpmIntoRows } from '../src/render/raster_files.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-raster-files-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function ppm(name, width, height, pixel) {
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0; i < pixels.length; i++) pixels[i] = pixel(i);
  const file = path.join(dir, name);
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`, 'latin1'), pixels]));
  return { file, width, height, pixels };
}

// Chunks with their stored and computed CRCs, and the unfiltered rows of the PNG.
function decode(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  for (let pos = 8; pos < png.length; ) {
    const len = png.readUInt32BE(pos);
    chunks.push({ type: png.toString('latin1', pos + 4, pos + 8), data: png.subarray(pos + 8, pos + 8 + len), crc: png.readUInt32BE(pos + 8 + len), computed: zlib.crc32(png.subarray(pos + 4, pos + 8 + len)) });
    pos += 12 + len;
  }
  const ihdr = chunks.find((c) => c.type === 'IHDR').data;
  const width = ihdr.readUInt32BE(0);
  const height = ihdr.readUInt32BE(4);
  const raw = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = width * 3;
  assert.equal(raw.length, (stride + 1) * height);
  const filters = [];
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    filters.push(raw[y * (stride + 1)]);
    raw.copy(pixels, y * stride, y * (stride + 1) + 1, (y + 1) * (stride + 1));
  }
  return { chunks, width, height, colourType: ihdr[9], filters, pixels };
}

describe('PPM pictures packed as PNGs', () => {
  it('keeps every pixel in place, picture after picture in one memory', async () => {
    // A larger picture after a smaller one and back: the memory grows, then its rows are laid
    // out again for the smaller shape.
    const pictures = [
      ppm('a.ppm', 3, 2, (i) => (i * 37) & 255),
      ppm('b.ppm', 640, 40, (i) => (i * 7 + (i >> 9)) & 255),
      ppm('c.ppm', 5, 4, (i) => 255 - i),
      ppm('d.ppm', 3, 2, (i) => i),
    ];
    const memory = new PictureMemory();
    for (const p of pictures) {
      const png = decode(await encodePngRows(readPpmIntoRows(p.file, memory)));
      assert.deepEqual([png.width, png.height, png.colourType], [p.width, p.height, 2], p.file);
      assert.ok(png.filters.every((f) => f === 0), p.file);
      assert.ok(png.pixels.equals(p.pixels), p.file);
      for (const c of png.chunks) assert.equal(c.crc, c.computed, `${p.file} ${c.type}`);
    }
  });

  it('refuses files that are not whole 8-bit binary PPMs', () => {
    const whole = ppm('whole.ppm', 4, 3, (i) => i);
    const cases = [
      ['cut short', fs.readFileSync(whole.file).subarray(0, fs.statSync(whole.file).size - 5), /cut short/],
      ['plain text PPM', Buffer.from('P3\n1 1\n255\n0 0 0\n'), /not an 8-bit binary PPM/],
      ['16-bit PPM', Buffer.from('P6\n1 1\n65535\n\0\0\0\0\0\0'), /not an 8-bit binary PPM/],
      ['no pixels', Buffer.from('P6\n0 3\n255\n'), /no pixels/],
    ];
    for (const [name, bytes, error] of cases) {
      const file = path.join(dir, `${name}.ppm`);
      fs.writeFileSync(file, bytes);
      assert.throws(() => readPpmIntoRows(file, new PictureMemory()), error, name);
    }
  });
});
