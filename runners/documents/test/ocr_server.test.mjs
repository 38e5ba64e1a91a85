// OCR through an OCR server instead of Tesseract: the page goes out as a form, the text comes back.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { ocrImage } from '../darezovaz/lib/ocr.mjs';

async function withServer(handler, work) {
  const server = createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    return await work(`http://127.0.0.1:${server.address().port}/ocr`);
  } finally {
    server.close();
  }
}

test('the OCR server reads the page', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'ocr-server-'));
  try {
    const page = join(dir, 'page.png');
    await writeFile(page, Buffer.from('89504e470d0a1a0a', 'hex'));
    let received = '';
    const text = await withServer(
      (req, res) => {
        req.on('data', (c) => (received += c.toString('latin1')));
        req.on('end', () => {
          res.setHeader('content-type', 'application/json');
          res.end(JSON.stringify({ text: 'Text from the server' }));
        });
      },
      (url) => ocrImage(page, { languages: 'fra', ocrServerUrl: url, env: process.env }),
    );
    assert.equal(text, 'Text from the server');
    assert.match(received, /name="file"; filename="page.png"/);
    assert.match(received, /name="language"\r\n\r\nfra/);

    await assert.rejects(
      withServer((req, res) => { res.statusCode = 503; res.end('busy'); },
        (url) => ocrImage(page, { languages: 'eng', ocrServerUrl: url, env: process.env })),
      /OCR server answered 503: busy/,
    );
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
