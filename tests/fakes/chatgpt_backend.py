"""A fake of the ChatGPT backend that runs models for a signed-in account, on 127.0.0.1.

Plain python3. Serves POST <base>/codex/responses the way the backend does: the Responses
protocol, answered only as a stream of server-sent events. The answer is a valid instance of
the request's JSON-schema text format (the same builder as the fake model server), or plain
text without one. Every request is recorded with its headers, so a test can see which access
token and account id each call carried.

    with FakeChatGptBackend() as backend:
        env = {"QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL": backend.url, ...}
        backend.refuse_next(401)        # the next call answers 401, as for a revoked token
        backend.requests                # [{"path", "headers", "body"}], oldest first
"""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from fake_model_server import SchemaInstance


def response_text(body, seed):
    fmt = ((body.get("text") or {}).get("format") or {}) if isinstance(body, dict) else {}
    if fmt.get("type") == "json_schema" and isinstance(fmt.get("schema"), dict):
        return json.dumps(SchemaInstance(fmt["schema"], seed).build(), separators=(",", ":"), ensure_ascii=False)
    return "Fake answer."


class FakeChatGptBackend:
    def __init__(self):
        self.requests = []
        self.refusals = []  # statuses for the next calls, oldest first
        self.lock = threading.Lock()
        self.seed = 0
        fake = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                try:
                    body = json.loads(raw or b"{}")
                except ValueError:
                    body = None
                with fake.lock:
                    fake.requests.append({"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()},
                                          "body": body})
                    refusal = fake.refusals.pop(0) if fake.refusals else None
                    fake.seed += 1000
                    seed = fake.seed
                if self.path != "/codex/responses":
                    return self.send_json(404, {"detail": "Not Found"})
                if refusal:
                    return self.send_json(refusal, {"detail": "Could not validate your token."})
                if not isinstance(body, dict) or body.get("stream") is not True:
                    return self.send_json(400, {"detail": "Stream must be set to true"})
                self.stream(response_text(body, seed))

            def send_json(self, status, value):
                data = json.dumps(value).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def event(self, value):
                self.wfile.write(b"event: " + value["type"].encode() + b"\ndata: " +
                                 json.dumps(value, ensure_ascii=False).encode() + b"\n\n")
                self.wfile.flush()

            def stream(self, text):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                item = {"id": "msg_fake", "type": "message", "role": "assistant", "status": "in_progress", "content": []}
                self.event({"type": "response.created", "response": {"id": "resp_fake", "status": "in_progress"}})
                self.event({"type": "response.output_item.added", "output_index": 0, "item": item})
                for i in range(0, len(text), 40):
                    self.event({"type": "response.output_text.delta", "output_index": 0, "content_index": 0,
                                "item_id": "msg_fake", "delta": text[i:i + 40]})
                done = {**item, "status": "completed", "content": [{"type": "output_text", "text": text}]}
                self.event({"type": "response.output_item.done", "output_index": 0, "item": done})
                tokens = max(1, len(text) // 4)
                self.event({"type": "response.completed",
                            "response": {"id": "resp_fake", "status": "completed", "output": [done],
                                         "usage": {"input_tokens": 10, "output_tokens": tokens,
                                                   "total_tokens": 10 + tokens}}})

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def refuse_next(self, status):
        with self.lock:
            self.refusals.append(status)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
