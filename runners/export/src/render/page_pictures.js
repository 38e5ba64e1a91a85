// The pictures of a page moved out of its HTML into files beside it, in the task's own folder.
// Pictures arrive as data URIs (nothing the page names may be fetched), and one picture drawn on
// several slides is repeated in the HTML each time: a deck of three 700 KB photos on three
// slides made a 20 MB page that the browser parsed and decoded nine times. As files, each
// picture is read and decoded once, by a relative URL inside the folder the page may read.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// Smaller pictures (icons, markers) cost less in the HTML than a request each.
const MIN_BASE64_CHARS = 4096;
const EXT_BY_TYPE = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg', 'image/avif': 'avif', 'image/bmp': 'bmp' };
const DATA_URI = /data:(image\/[a-zA-Z0-9.+-]+);base64,([A-Za-z0-9+/]+={0,2})/g;

// `html` with each large picture data URI replaced by the name of a file in `workDir` holding
// its bytes, after `prefix` (the folder's own file: URL, for a page whose address is elsewhere);
// a file of the same content is written once.
export function pageWithPictureFiles(html, workDir, { prefix = '' } = {}) {
  const names = new Map();
  return html.replace(DATA_URI, (whole, type, base64) => {
    const ext = EXT_BY_TYPE[type.toLowerCase()];
    if (!ext || base64.length < MIN_BASE64_CHARS) return whole;
    let name = names.get(base64);
    if (!name) {
      name = `picture-${crypto.createHash('sha256').update(base64).digest('hex').slice(0, 32)}.${ext}`;
      const file = path.join(workDir, name);
      if (!fs.existsSync(file)) fs.writeFileSync(file, Buffer.from(base64, 'base64'));
      names.set(base64, name);
    }
    return prefix + name;
  });
}
