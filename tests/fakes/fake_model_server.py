"""A fake OpenAI-compatible model server on 127.0.0.1 for the end-to-end tests.

Plain python3, no packages. Serves the chat-completions protocol, blocking and streamed
(server-sent events), and answers every call with something scripted by the test or, when
nothing is scripted, with a valid instance of the request's JSON-schema response format.

Use from a test:

    from fake_model_server import FakeModelServer
    with FakeModelServer() as fake:            # starts on a free port, stops on exit
        server = make_server(env={**fake.server_env(), "DISABLE_AUTH": "true"})
        fake.script({"kind": "invalid_json"}, {"kind": "http_error", "status": 500})
        ...
        fake.requests()                        # what the server sent, oldest first

or as a program (benchmarks): `python3 fake_model_server.py [--port N] [--latency-ms N]`, which
prints "PORT <n>" on its first line of output and serves until killed.

Routes
- POST /v1/chat/completions   the protocol; `"stream": true` answers with SSE chunks
- GET  /v1/models             one model, "fake-model"
- POST /_fake/script          body {"answers": [answer, ...]}: appended to the script queue
- GET  /_fake/requests        {"requests": [{"path", "body", "stream", "schema_name", "answer",
                              "handled_ms", "started_at"}]}; handled_ms is the fake's own time for
                              the call, started_at the wall-clock time (time.time()) it came in
- POST /_fake/reset           empties the queue and the request log
- POST /_fake/config          {"latency_ms": n}: delay before every answer (default 0)

An answer (all keys optional but "kind"):
    kind         "text"          the text in "text"
                 "json"          the JSON value in "json", written compactly
                 "schema"        a valid instance of the request's schema (the default answer)
                 "invalid_json"  text that no JSON reader accepts ("text" overrides it)
                 "http_error"    status "status" (default 500) with an OpenAI error body whose
                                 message is "message" (default "Fake upstream failure")
                 "cut_stream"    a streamed answer that stops half way: the first half of the
                                 text ("text", else the schema instance) is sent, then the
                                 connection is closed without a finish chunk or [DONE]; a
                                 blocking call gets a truncated body instead
                 "tool_calls"    the model calls tools: "calls" is a list of {"name", "arguments"
                                 (a text sent as it stands, or any other JSON value, sent as its
                                 JSON text), "id" (default "call_<n>")}; "text" is content sent
                                 beside the calls (default none); finish reason "tool_calls";
                                 streamed, the arguments arrive in small pieces
    thinking     streamed answers only: reasoning text sent as reasoning_content deltas first
    match        only requests that fit: {"schema_name": name of the response format,
                 "contains": text found in any message, "stream": true/false}
    times        how many calls this answer serves (default 1; 0 or less: every call)
    longest      with "schema": every string as long as its maxLength allows and every list as
                 long as its maxItems allows (content at its limits)
    delay_ms     extra delay before this answer
    split_seed   a streamed answer's text is cut into pieces of random length (1 to
                 "split_max", default 12) and its event-stream bytes are written in random
                 slices, so events reach the client split at arbitrary points; the same seed
                 gives the same cuts. The log entry's "pieces" lists the content pieces sent.
                 A streamed entry's "stream_end" is "done", or "client_closed" when the client
                 hung up before the end; its "answer_sent_at" is when the last content piece
                 was written (the clock of "started_at"), for an answer in one piece when it was
                 written whole.
    piece_delay_ms  pause after every content piece of a streamed answer (a slow model)
    mark_after   streamed answers: the log entry's "mark_at" is when the first that many
                 characters of the text had been written (a point inside a long answer)
The queue is read in order; the first answer whose `match` fits the request is used.

Instances built from a schema honour type (including lists of types), enum, const, anyOf,
oneOf, allOf, $ref into $defs/definitions, properties (every property is filled), items,
prefixItems, minItems/maxItems, minLength/maxLength (a text over its maxLength is cut at a word,
and a first word longer than it is sent whole) and minimum/maximum. A property named
"content" gets Markdown that starts with a "## " heading; "image_prompt" and "icon_query" get
short descriptive words. Every string differs from the ones before it.
"""
import argparse
import json
import random
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib import request as urlrequest

MODEL_NAME = "fake-model"

WORDS = ("growth revenue market customers product strategy quality team data insight "
         "platform cloud energy design research future impact value process network").split()


class SchemaInstance:
    """Builds one instance of a JSON Schema (the subset response formats use), valid but for a
    first word longer than a short maxLength."""

    def __init__(self, root, seed, longest=False):
        self.root = root
        self.counter = seed
        self.longest = longest

    def build(self):
        return self.value(self.root, "")

    def resolve(self, schema):
        ref = schema.get("$ref") if isinstance(schema, dict) else None
        depth = 0
        while ref and ref.startswith("#/") and depth < 32:
            node = self.root
            for step in ref[2:].split("/"):
                node = node.get(step.replace("~1", "/").replace("~0", "~"), {}) if isinstance(node, dict) else {}
            merged = dict(node)
            merged.update({k: v for k, v in schema.items() if k != "$ref"})
            schema = merged
            ref = schema.get("$ref") if "$ref" in node else None
            depth += 1
        return schema

    def value(self, schema, name):
        if schema is True or not isinstance(schema, dict):
            return self.text(name, {})
        schema = self.resolve(schema)
        if "const" in schema:
            return schema["const"]
        if schema.get("enum"):
            return schema["enum"][0]
        for key in ("anyOf", "oneOf"):
            options = [o for o in schema.get(key, []) if not (isinstance(o, dict) and o.get("type") == "null")]
            if options:
                return self.value(options[0], name)
        if schema.get("allOf"):
            merged = {}
            for part in schema["allOf"]:
                part = self.resolve(part) if isinstance(part, dict) else {}
                for k, v in part.items():
                    if k == "properties":
                        merged.setdefault("properties", {}).update(v)
                    elif k == "required":
                        merged.setdefault("required", []).extend(v)
                    else:
                        merged[k] = v
            rest = {k: v for k, v in schema.items() if k != "allOf"}
            merged.update(rest)
            return self.value(merged, name)
        kind = schema.get("type")
        if isinstance(kind, list):
            kind = next((k for k in kind if k != "null"), "null")
        if kind is None:
            kind = "object" if "properties" in schema else "array" if "items" in schema else "string"
        if kind == "object":
            return {key: self.value(sub, key) for key, sub in (schema.get("properties") or {}).items()}
        if kind == "array":
            return self.array(schema, name)
        if kind == "integer":
            return int(self.number(schema, True))
        if kind == "number":
            return float(self.number(schema, False))
        if kind == "boolean":
            return True
        if kind == "null":
            return None
        return self.text(name, schema)

    def array(self, schema, name):
        low = int(schema.get("minItems", 0))
        high = schema.get("maxItems")
        count = max(low, 2)
        if high is not None:
            count = int(high) if self.longest else min(count, int(high))
        prefix = schema.get("prefixItems") or []
        items = schema.get("items", {"type": "string"})
        out = []
        for i in range(count):
            out.append(self.value(prefix[i] if i < len(prefix) else items, name))
        return out

    def number(self, schema, integral):
        low = schema.get("minimum")
        if low is None and "exclusiveMinimum" in schema:
            low = schema["exclusiveMinimum"] + 1
        high = schema.get("maximum")
        if high is None and "exclusiveMaximum" in schema:
            high = schema["exclusiveMaximum"] - 1
        value = low if low is not None else 0 if high is None else min(0, high)
        return value

    def words(self, count):
        out = []
        for _ in range(count):
            out.append(WORDS[self.counter % len(WORDS)])
            self.counter += 1
        return " ".join(out)

    def text(self, name, schema):
        self.counter += 1
        tag = self.counter
        if name in ("image_prompt", "__image_prompt__", "prompt"):
            base = f"photo of {self.words(3)} {tag}"
        elif name in ("icon_query", "__icon_query__", "query"):
            base = self.words(1)
        elif name == "content":
            base = f"## Topic {tag} {self.words(2)}\n\n- {self.words(8)}.\n- {self.words(8)}."
        else:
            base = f"{self.words(3)} {tag}".capitalize()
        low = int(schema.get("minLength", 0))
        high = schema.get("maxLength")
        while len(base) < low or (self.longest and high is not None and len(base) < int(high)):
            base += " " + self.words(4)
        if high is not None and len(base) > int(high):
            # Cut at a word, as a model writes to a limit; a first word longer than the limit
            # is sent whole, over it, as models do with a few-character field.
            head = base[: int(high)]
            if base[int(high)] != " " and " " in head:
                head = head.rsplit(" ", 1)[0]
            elif base[int(high)] != " ":
                head = base.split(" ", 1)[0]
            base = head.rstrip()
            while len(base) < low:
                base += "x"
        return base


class FakeModelState:
    def __init__(self):
        self.lock = threading.Lock()
        self.queue = []
        self.log = []
        self.latency_ms = 0
        self.initial_latency_ms = 0
        self.seed = 0

    def take(self, summary):
        with self.lock:
            for i, answer in enumerate(self.queue):
                if not matches(answer.get("match"), summary):
                    continue
                times = int(answer.get("times", 1))
                if times > 1:
                    answer["times"] = times - 1
                elif times == 1:
                    self.queue.pop(i)
                return answer
        return {"kind": "schema"}

    def next_seed(self):
        with self.lock:
            self.seed += 1000
            return self.seed


def matches(rule, summary):
    if not rule:
        return True
    if "schema_name" in rule and rule["schema_name"] != summary["schema_name"]:
        return False
    if "stream" in rule and bool(rule["stream"]) != summary["stream"]:
        return False
    if "contains" in rule and rule["contains"] not in summary["text"]:
        return False
    return True


def message_text(messages):
    parts = []
    for message in messages or []:
        content = message.get("content") if isinstance(message, dict) else None
        if isinstance(content, str):
            parts.append(content)
        elif isinstance(content, list):
            parts.extend(p.get("text", "") for p in content if isinstance(p, dict))
    return "\n".join(parts)


def response_schema(body):
    fmt = body.get("response_format") if isinstance(body, dict) else None
    if isinstance(fmt, dict) and fmt.get("type") == "json_schema":
        named = fmt.get("json_schema") or {}
        return named.get("name"), named.get("schema")
    return None, None


def answer_text(answer, schema, seed):
    kind = answer.get("kind", "schema")
    if kind == "text":
        return answer.get("text", "")
    if kind == "json":
        return json.dumps(answer.get("json"), separators=(",", ":"), ensure_ascii=False)
    if kind == "invalid_json":
        return answer.get("text", "this is {not json")
    if "text" in answer:
        return answer["text"]
    if schema is None:
        return "Fake answer."
    instance = SchemaInstance(schema, seed, longest=bool(answer.get("longest"))).build()
    return json.dumps(instance, separators=(",", ":"), ensure_ascii=False)


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def read_json(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            try:
                return json.loads(raw or b"{}")
            except ValueError:
                return None

        def send_json(self, status, value, close=False):
            data = json.dumps(value).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            if close:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            entry = getattr(self, "entry", None)
            if entry is not None and "answer_sent_at" not in entry:
                entry["answer_sent_at"] = time.time()

        def do_GET(self):
            if self.path.rstrip("/").endswith("/models"):
                return self.send_json(200, {"object": "list", "data": [{"id": MODEL_NAME, "object": "model", "owned_by": "fake"}]})
            if self.path == "/_fake/requests":
                with state.lock:
                    return self.send_json(200, {"requests": list(state.log)})
            self.send_json(404, {"error": {"message": "not found"}})

        def do_POST(self):
            body = self.read_json()
            if self.path == "/_fake/script":
                with state.lock:
                    state.queue.extend((body or {}).get("answers", []))
                return self.send_json(200, {"queued": len(state.queue)})
            if self.path == "/_fake/reset":
                with state.lock:
                    state.queue.clear()
                    state.log.clear()
                    # A fake shared by several tests starts each one as a new fake would.
                    if (body or {}).get("full"):
                        state.seed = 0
                        state.latency_ms = state.initial_latency_ms
                return self.send_json(200, {})
            if self.path == "/_fake/config":
                with state.lock:
                    state.latency_ms = int((body or {}).get("latency_ms", state.latency_ms))
                return self.send_json(200, {})
            if self.path.rstrip("/").endswith("/chat/completions"):
                return self.completions(body)
            self.send_json(404, {"error": {"message": "not found"}})

        def completions(self, body):
            started = time.perf_counter()
            try:
                self.answer_completion(body, started)
            finally:
                if self.entry is not None:
                    self.entry["handled_ms"] = round((time.perf_counter() - started) * 1000, 3)

        def answer_completion(self, body, started):
            self.entry = None
            if not isinstance(body, dict):
                return self.send_json(400, {"error": {"message": "body is not JSON", "type": "invalid_request_error"}})
            name, schema = response_schema(body)
            stream = bool(body.get("stream"))
            summary = {"schema_name": name, "stream": stream, "text": message_text(body.get("messages"))}
            answer = state.take(summary)
            self.entry = {"path": self.path, "body": body, "stream": stream, "schema_name": name,
                          "answer": answer.get("kind", "schema"), "handled_ms": None, "started_at": time.time()}
            with state.lock:
                state.log.append(self.entry)
                delay = state.latency_ms + int(answer.get("delay_ms", 0))
            if delay > 0:
                time.sleep(delay / 1000.0)
            kind = answer.get("kind", "schema")
            if kind == "http_error":
                status = int(answer.get("status", 500))
                message = answer.get("message", "Fake upstream failure")
                return self.send_json(status, {"error": {"message": message, "type": "fake_error", "code": answer.get("code")}})
            if kind == "tool_calls":
                calls = tool_call_list(answer.get("calls") or [], state.next_seed())
                text = answer.get("text")
                if stream:
                    return self.stream_answer(text or "", cut=False, calls=calls, thinking=answer.get("thinking"))
                return self.send_json(200, completion(text, calls))
            text = answer_text(answer, schema, state.next_seed())
            if stream:
                return self.stream_answer(text, cut=kind == "cut_stream", answer=answer, thinking=answer.get("thinking"))
            if kind == "cut_stream":
                data = json.dumps(completion(text)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.close_connection = True
                return
            self.send_json(200, completion(text))

        def stream_answer(self, text, cut, answer=None, calls=None, thinking=None):
            answer = answer or {}
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.splitter = None
            if "split_seed" in answer:
                self.splitter = random.Random(int(answer["split_seed"]))
                pieces = random_pieces(text, self.splitter, int(answer.get("split_max", 12)))
            else:
                pieces = [text[i:i + 40] for i in range(0, len(text), 40)] or [""]
            if calls is not None and not text:
                pieces = []
            if cut:
                pieces = pieces[: max(1, len(pieces) // 2)]
            if self.entry is not None:
                self.entry["pieces"] = pieces
            pause = int(answer.get("piece_delay_ms", 0)) / 1000.0
            deltas = []
            if thinking:
                deltas += [{"reasoning_content": thinking[i:i + 40]} for i in range(0, len(thinking), 40)]
            deltas += [{"content": piece} for piece in pieces]
            if not cut:
                for index, call in enumerate(calls or []):
                    arguments = call["function"]["arguments"]
                    deltas.append({"tool_calls": [{"index": index, "id": call["id"], "type": "function",
                                                   "function": {"name": call["function"]["name"], "arguments": ""}}]})
                    # Pieces of 16 characters, as providers send them; a long argument in a few
                    # hundred pieces, so that the fake's own writing (a megabyte in 16-character
                    # events took it seconds) is not what a test of the reader measures.
                    step = max(16, len(arguments) // 256)
                    deltas += [{"tool_calls": [{"index": index, "function": {"arguments": arguments[i:i + step]}}]}
                               for i in range(0, len(arguments), step)]
            if deltas:
                deltas[0] = {"role": "assistant", **deltas[0]}
            try:
                mark, written = answer.get("mark_after"), 0
                for delta in deltas:
                    self.event(chunk(delta, None))
                    written += len(delta.get("content") or "")
                    if mark is not None and written >= mark and self.entry is not None and "mark_at" not in self.entry:
                        self.entry["mark_at"] = time.time()
                    if pause > 0:
                        time.sleep(pause)
                if self.entry is not None:
                    self.entry["answer_sent_at"] = time.time()
                if cut:
                    return
                self.event(chunk({}, "tool_calls" if calls else "stop"))
                self.event({"id": "chatcmpl-fake", "object": "chat.completion.chunk", "created": int(time.time()),
                            "model": MODEL_NAME, "choices": [], "usage": usage(text)})
                self.wfile.write(b"data: [DONE]\n\n")
                self.wfile.flush()
                if self.entry is not None:
                    self.entry["stream_end"] = "done"
            except (BrokenPipeError, ConnectionResetError):
                # The client closed the call before the answer was over.
                if self.entry is not None:
                    self.entry["stream_end"] = "client_closed"

        def event(self, value):
            data = b"data: " + json.dumps(value, ensure_ascii=False).encode() + b"\n\n"
            if self.splitter is None:
                self.wfile.write(data)
                self.wfile.flush()
                return
            # Separate writes with a pause between them, so the client reads the event in parts.
            # A long event is cut into a few parts, not into pieces of a few bytes each: the
            # pauses would then be most of the answer's time (half a megabyte took half a minute
            # to send), which no reader of it could be measured against.
            at, longest = 0, max(24, len(data) // 2)
            while at < len(data):
                step = self.splitter.randint(1, longest)
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                at += step
                time.sleep(0.0005)

    return Handler


def random_pieces(text, rng, longest):
    """The text cut into consecutive pieces of 1 to `longest` characters."""
    pieces, at = [], 0
    while at < len(text):
        step = rng.randint(1, max(1, longest))
        pieces.append(text[at:at + step])
        at += step
    return pieces or [""]


def usage(text):
    tokens = max(1, len(text) // 4)
    return {"prompt_tokens": 10, "completion_tokens": tokens, "total_tokens": 10 + tokens}


def chunk(delta, finish_reason):
    return {"id": "chatcmpl-fake", "object": "chat.completion.chunk", "created": int(time.time()), "model": MODEL_NAME,
            "choices": [{"index": 0, "delta": delta, "finish_reason": finish_reason}]}


def completion(text, calls=None):
    message = {"role": "assistant", "content": text}
    if calls:
        message["tool_calls"] = calls
    return {"id": "chatcmpl-fake", "object": "chat.completion", "created": int(time.time()), "model": MODEL_NAME,
            "choices": [{"index": 0, "message": message, "finish_reason": "tool_calls" if calls else "stop"}],
            "usage": usage(text or "")}


def tool_call_list(calls, seed):
    """The scripted calls in the wire form: arguments that are not text are sent as JSON text."""
    out = []
    for n, call in enumerate(calls):
        arguments = call.get("arguments", {})
        if not isinstance(arguments, str):
            arguments = json.dumps(arguments, ensure_ascii=False)
        out.append({"id": call.get("id") or f"call_{seed + n}", "type": "function",
                    "function": {"name": call.get("name", ""), "arguments": arguments}})
    return out


class _BackloggedServer(ThreadingHTTPServer):
    # A batch of ten slide calls connects at once; with the default backlog of 5 the kernel drops
    # the other connection attempts, and each waits a second for its retry.
    request_queue_size = 128


class FakeModelServer:
    """The fake in a thread of the test process; also a context manager."""

    def __init__(self, port=0, latency_ms=0):
        self.state = FakeModelState()
        self.state.latency_ms = latency_ms
        self.state.initial_latency_ms = latency_ms
        self.httpd = _BackloggedServer(("127.0.0.1", port), make_handler(self.state))
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.base_url = self.origin + "/v1"
        self.thread = None

    def start(self):
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def server_env(self):
        """Settings that point the server's OpenAI provider at this fake."""
        return {"LLM": "openai", "OPENAI_API_KEY": "fake-key", "OPENAI_MODEL": MODEL_NAME,
                "QUORVALEN_TEST_OPENAI_BASE_URL": self.base_url}

    def custom_env(self):
        """The same through the custom OpenAI-compatible provider."""
        return {"LLM": "custom", "CUSTOM_LLM_URL": self.base_url, "CUSTOM_MODEL": MODEL_NAME}

    # The control routes, called over HTTP so a fake in another process works the same way.
    def _post(self, path, value):
        req = urlrequest.Request(self.origin + path, data=json.dumps(value).encode(),
                                 headers={"Content-Type": "application/json"}, method="POST")
        with urlrequest.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read() or b"{}")

    def script(self, *answers):
        return self._post("/_fake/script", {"answers": list(answers)})

    def reset(self, full=False):
        """Forgets the scripted answers and the logged requests; `full` also restarts the seeds
        and the latency, for the next test of a fake shared by several."""
        return self._post("/_fake/reset", {"full": full})

    def configure(self, latency_ms):
        return self._post("/_fake/config", {"latency_ms": latency_ms})

    def requests(self):
        with urlrequest.urlopen(self.origin + "/_fake/requests", timeout=10) as resp:
            return json.loads(resp.read())["requests"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--latency-ms", type=int, default=0)
    args = parser.parse_args()
    fake = FakeModelServer(args.port, args.latency_ms)
    print(f"PORT {fake.port}", flush=True)
    try:
        fake.httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
