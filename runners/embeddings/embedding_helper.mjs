// Sentence-embedding helper of the Quorvalen server: a long-lived process that loads ONNX
// sentence encoders with their tokenizers from local folders and turns texts into vectors.
//
// Protocol: one JSON object per line on stdin, one answer per line on stdout, in order.
//   {"id": 1, "op": "load", "model": KEY, "model_file": PATH, "tokenizer_dir": DIR,
//    "pooling": "mean"|"cls", "normalize": true, "max_tokens": 256}
//       -> {"id": 1, "ok": true, "dims": 384}
//   {"id": 2, "op": "embed", "model": KEY, "texts": ["...", ...]}
//       -> {"id": 2, "ok": true, "count": 2, "dims": 384, "vectors": BASE64}
//          (count * dims float32 values, little-endian, row after row)
//   any failure -> {"id": N, "ok": false, "error": TEXT}
// Nothing is ever fetched from a network: files come only from the paths given. The process
// ends when stdin closes. Diagnostics go to stderr, which the server keeps as a short tail.

import fs from 'node:fs';
import readline from 'node:readline';
import * as ort from 'onnxruntime-node';
import { env, AutoTokenizer } from '@huggingface/transformers';

env.allowRemoteModels = false;
env.allowLocalModels = true;
env.useFSCache = false;

const threadsArg = process.argv.indexOf('--threads');
const THREADS = Math.max(1, Number.parseInt(threadsArg >= 0 ? process.argv[threadsArg + 1] : '1', 10) || 1);
// Texts of one request are run through the model in groups of this many, padded to the longest.
const BATCH = 16;

const models = new Map();

function fail(message) {
  throw new Error(message);
}

async function load(request) {
  const { model: key, model_file: modelFile, tokenizer_dir: tokenizerDir } = request;
  if (typeof key !== 'string' || typeof modelFile !== 'string' || typeof tokenizerDir !== 'string') {
    fail('load needs model, model_file and tokenizer_dir');
  }
  if (!fs.existsSync(modelFile)) fail(`No model file at ${modelFile}`);
  if (!fs.existsSync(`${tokenizerDir}/tokenizer.json`)) fail(`No tokenizer.json in ${tokenizerDir}`);
  const existing = models.get(key);
  if (existing) return { dims: existing.dims };

  const tokenizer = await AutoTokenizer.from_pretrained(tokenizerDir, { local_files_only: true });
  const session = await ort.InferenceSession.create(modelFile, {
    intraOpNumThreads: THREADS,
    interOpNumThreads: 1,
    graphOptimizationLevel: 'all',
  });
  const entry = {
    tokenizer,
    session,
    pooling: request.pooling === 'cls' ? 'cls' : 'mean',
    normalize: request.normalize !== false,
    maxTokens: Math.max(8, Math.min(8192, Number(request.max_tokens) || 512)),
    dims: 0,
  };
  // One run tells the vector size (and warms the session up).
  entry.dims = (await embedBatch(entry, ['warm up'])).dims;
  models.set(key, entry);
  return { dims: entry.dims };
}

function tensor(rows, width) {
  const data = new BigInt64Array(rows.length * width);
  rows.forEach((row, r) => row.forEach((v, c) => { data[r * width + c] = BigInt(v); }));
  return new ort.Tensor('int64', data, [rows.length, width]);
}

// Cut to the model's length the way its training tokenizer did: the closing special token
// ([SEP]) stays, what comes before it is cut. (The library's own truncation drops it.)
function fit(row, maxTokens) {
  return row.length <= maxTokens ? row : row.slice(0, maxTokens - 1).concat(row[row.length - 1]);
}

function pad(rows, width, value) {
  return rows.map((row) => row.concat(new Array(width - row.length).fill(value)));
}

async function embedBatch(entry, texts) {
  const encoded = entry.tokenizer(texts, { padding: false, truncation: false, return_tensor: false });
  const cut = encoded.input_ids.map((row) => fit(row, entry.maxTokens));
  const width = Math.max(...cut.map((row) => row.length));
  const ids = pad(cut, width, entry.tokenizer.pad_token_id ?? 0);
  const mask = pad(cut.map((row) => row.map(() => 1)), width, 0);
  const types = pad(
    (encoded.token_type_ids ?? cut).map((row) => fit(row, entry.maxTokens).map((v) => (encoded.token_type_ids ? v : 0))),
    width,
    0,
  );
  const feeds = {};
  const names = entry.session.inputNames;
  if (names.includes('input_ids')) feeds.input_ids = tensor(ids, width);
  if (names.includes('attention_mask')) feeds.attention_mask = tensor(mask, width);
  if (names.includes('token_type_ids')) {
    feeds.token_type_ids = tensor(types, width);
  }
  const outputs = await entry.session.run(feeds);
  const output = outputs.last_hidden_state ?? outputs[entry.session.outputNames[0]];
  const [batch, seq, dims] = output.dims;
  if (output.dims.length !== 3 || batch !== texts.length || seq !== width) fail('The model gives no token vectors');
  const hidden = output.data;
  const vectors = new Float32Array(batch * dims);
  for (let b = 0; b < batch; b++) {
    const out = vectors.subarray(b * dims, (b + 1) * dims);
    if (entry.pooling === 'cls') {
      out.set(hidden.subarray(b * seq * dims, b * seq * dims + dims));
    } else {
      let count = 0;
      for (let t = 0; t < seq; t++) {
        if (!mask[b][t]) continue;
        count++;
        const base = (b * seq + t) * dims;
        for (let d = 0; d < dims; d++) out[d] += hidden[base + d];
      }
      for (let d = 0; d < dims; d++) out[d] /= Math.max(count, 1);
    }
    if (entry.normalize) {
      let sum = 0;
      for (let d = 0; d < dims; d++) sum += out[d] * out[d];
      const length = Math.max(Math.sqrt(sum), 1e-12);
      for (let d = 0; d < dims; d++) out[d] /= length;
    }
  }
  return { dims, vectors };
}

async function embed(request) {
  const entry = models.get(request.model);
  if (!entry) fail('That model is not loaded');
  const texts = request.texts;
  if (!Array.isArray(texts) || texts.some((t) => typeof t !== 'string')) fail('texts must be a list of strings');
  const all = new Float32Array(texts.length * entry.dims);
  for (let start = 0; start < texts.length; start += BATCH) {
    const { vectors } = await embedBatch(entry, texts.slice(start, start + BATCH));
    all.set(vectors, start * entry.dims);
  }
  return {
    count: texts.length,
    dims: entry.dims,
    vectors: Buffer.from(all.buffer, all.byteOffset, all.byteLength).toString('base64'),
  };
}

async function answer(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return { id: null, ok: false, error: 'The request is not JSON' };
  }
  const id = request?.id ?? null;
  try {
    if (request.op === 'load') return { id, ok: true, ...(await load(request)) };
    if (request.op === 'embed') return { id, ok: true, ...(await embed(request)) };
    return { id, ok: false, error: `Unknown operation ${request.op}` };
  } catch (error) {
    return { id, ok: false, error: String(error?.message ?? error) };
  }
}

const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
// One request at a time, answered in order.
let queue = Promise.resolve();
input.on('line', (line) => {
  if (!line.trim()) return;
  queue = queue.then(async () => {
    process.stdout.write(`${JSON.stringify(await answer(line))}\n`);
  });
});
input.on('close', () => {
  queue.then(() => process.exit(0));
});
