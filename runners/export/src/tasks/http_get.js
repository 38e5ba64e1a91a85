// One GET through Node's own HTTP client. The runner reads a deck and its assets with a few of
// these per task; Node's global fetch loads its whole client on first use, which costs more than
// the request itself on a loopback API (about 0.1 to 0.25 s per task here).

import http from 'node:http';
import https from 'node:https';

// Resolves to { status, ok, headers, bytes } (header names lower-cased). Redirects are not
// followed (a 3xx is answered as such). A body longer than `maxBytes` rejects, as do a network
// failure and a transfer that takes longer than `timeoutMs`. `agent`: the connection pool, Node's
// own by default.
export function httpGet(url, options = {}) {
  return getOnce(url, options).catch((err) => {
    // A kept-alive connection the server closed just as this request went out on it: the
    // request never reached the server, and a GET is asked again on a new connection. A
    // long-lived runner reuses its connections to the API across tasks, so it meets this.
    if (err?.reusedSocket && err.code === 'ECONNRESET') return getOnce(url, options);
    throw err;
  });
}

function getOnce(url, { headers = {}, maxBytes = Infinity, timeoutMs = 30000, agent } = {}) {
  return new Promise((resolve, reject) => {
    let target;
    try {
      target = new URL(url);
    } catch {
      reject(new Error(`not a URL: ${url}`));
      return;
    }
    if (target.protocol !== 'http:' && target.protocol !== 'https:') {
      reject(new Error(`only http and https are fetched: ${url}`));
      return;
    }
    const client = target.protocol === 'https:' ? https : http;
    const req = client.get(target, { headers, ...(agent ? { agent } : {}) }, (res) => {
      const declared = Number(res.headers['content-length'] || 0);
      if (declared > maxBytes) {
        req.destroy(new Error(`the answer is larger than ${maxBytes} bytes`));
        return;
      }
      const chunks = [];
      let size = 0;
      res.on('data', (chunk) => {
        size += chunk.length;
        if (size > maxBytes) req.destroy(new Error(`the answer is larger than ${maxBytes} bytes`));
        else chunks.push(chunk);
      });
      res.on('end', () => {
        const status = res.statusCode ?? 0;
        resolve({ status, ok: status >= 200 && status < 300, headers: res.headers, bytes: Buffer.concat(chunks) });
      });
      res.on('error', reject);
    });
    req.on('error', (err) => {
      if (err && typeof err === 'object') err.reusedSocket = req.reusedSocket;
      reject(err);
    });
    // The whole transfer, not only a quiet socket, is bounded.
    const timer = setTimeout(() => req.destroy(new Error(`no answer within ${timeoutMs} ms: ${url}`)), timeoutMs);
    timer.unref();
    req.on('close', () => clearTimeout(timer));
  });
}
