// The runner's own GET: what it sends, and the limits it holds while an answer arrives.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';
import { httpGet } from '../src/tasks/http_get.js';

let server;
let base;
const seen = [];

before(async () => {
  server = http.createServer((req, res) => {
    seen.push({ url: req.url, cookie: req.headers.cookie });
    if (req.url === '/deck') {
      res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
      res.end('{"slides":[]}');
    } else if (req.url === '/moved') {
      res.writeHead(302, { location: '/deck' });
      res.end();
    } else if (req.url === '/endless') {
      // No length given: the limit must hold while the bytes arrive.
      res.writeHead(200, { 'content-type': 'image/png' });
      const chunk = Buffer.alloc(64 * 1024);
      const timer = setInterval(() => res.write(chunk), 1);
      res.on('close', () => clearInterval(timer));
    } else if (req.url === '/silent') {
      // Headers, then nothing: the time limit covers the whole transfer.
      res.writeHead(200);
      res.flushHeaders();
    } else {
      res.writeHead(404);
      res.end('none');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  server.closeAllConnections();
  server.close();
});

test('answers status, headers and bytes, with the cookie sent', async () => {
  const res = await httpGet(`${base}/deck`, { headers: { cookie: 'session=abc' } });
  assert.equal(res.status, 200);
  assert.equal(res.ok, true);
  assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
  assert.deepEqual(JSON.parse(res.bytes.toString('utf8')), { slides: [] });
  assert.equal(seen.at(-1).cookie, 'session=abc');
});

test('an error status and a redirect are answered, not followed', async () => {
  const missing = await httpGet(`${base}/nothing`);
  assert.equal(missing.status, 404);
  assert.equal(missing.ok, false);
  const moved = await httpGet(`${base}/moved`);
  assert.equal(moved.status, 302);
  assert.equal(seen.at(-1).url, '/moved');
});

test('limits: size while the body arrives, time of the whole transfer, schemes', async () => {
  await assert.rejects(httpGet(`${base}/endless`, { maxBytes: 1024 * 1024 }), /larger than 1048576 bytes/);
  await assert.rejects(httpGet(`${base}/silent`, { timeoutMs: 300 }), /no answer within 300 ms/);
  await assert.rejects(httpGet('file:///etc/passwd'), /only http and https/);
  await assert.rejects(httpGet('not a url'), /not a URL/);
});

// The server closes a kept-alive connection as the next request arrives on it, as one whose idle
// limit ends just then does: the request is asked again on a new connection, once.
test('a request lost on a kept-alive connection the server closed is asked again', async () => {
  const asked = [];
  const closing = http.createServer((req, res) => {
    asked.push(req.socket.remotePort);
    if (req.socket.served) {
      req.socket.destroy();
      return;
    }
    req.socket.served = true;
    res.writeHead(200, { 'content-type': 'text/plain', 'content-length': '2' });
    res.end('ok');
  });
  await new Promise((r) => closing.listen(0, '127.0.0.1', r));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  try {
    const url = `http://127.0.0.1:${closing.address().port}/`;
    for (let i = 0; i < 3; i++) assert.equal((await httpGet(url, { agent })).bytes.toString(), 'ok');
    // Each lost request was asked again on a new connection.
    assert.equal(asked.length, 5);
  } finally {
    agent.destroy();
    await new Promise((r) => closing.close(r));
  }
});
