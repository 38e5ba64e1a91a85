"""A fake of the cloud service on 127.0.0.1: the OAuth device grant (device authorization,
token, profile, revocation), the cloud API that forwarded requests reach, whole-deck reads and
the community gallery.

Every request is recorded in `requests` (method, path, query, headers, body). A test steers the
fake through plain attributes: `token_answer` / `profile_answer` / `device_answer` replace the
OAuth answers with (status, body); `answers[path]` gives any API path a fixed (status, body,
content type) or one of the behaviours "hang" (never answer), "stream" (an event stream from
`streams[path]`, a list of byte chunks sent with a pause between them) and "endless" (an event
stream that never ends a frame); `decks[id]` is what the whole-deck reads return."""
import json
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SUBJECT = "7d3f2c44-5b1e-4c39-9a55-0f6f1f0d2b11"
EMAIL = "owner@cloud.test"
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 32


def sse(obj):
    return ("event: response\ndata: " + json.dumps(obj) + "\n\n").encode()


class FakeCloud:
    def __init__(self):
        self.reset()
        self.stopping = threading.Event()
        fake = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _body(self):
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def _send(self, status, body, content_type="application/json", headers=()):
                data = body if isinstance(body, bytes) else json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                for k, v in headers:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(data)

            def _chunked_start(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("X-Cloud-Stream", "yes")
                self.end_headers()

            def _chunk(self, data):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()

            def _handle(self):
                split = urllib.parse.urlsplit(self.path)
                path, query = split.path, split.query
                body = self._body()
                fake.requests.append({"method": self.command, "path": path, "raw_path": split.path, "query": query,
                                      "headers": dict(self.headers.items()), "body": body})
                form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace")))
                bearer = (self.headers.get("Authorization") or "").removeprefix("Bearer ")
                if path == "/oauth/device_authorization":
                    status, answer = fake.device_answer or (200, {
                        "device_code": "device-code-0123456789", "user_code": "ABCD-EFGH",
                        "verification_uri": "https://cloud.test/activate",
                        "verification_uri_complete": "https://cloud.test/activate?user_code=ABCD-EFGH",
                        "expires_in": 600, "interval": 5})
                    return self._send(status, answer)
                if path == "/oauth/token":
                    if fake.token_answer:
                        return self._send(*fake.token_answer)
                    fake.issued += 1
                    return self._send(200, {"access_token": f"cloud-token-{fake.issued}", "token_type": "Bearer",
                                            "expires_in": 3600, "refresh_token": "ignored"})
                if path == "/oauth/userinfo":
                    if fake.profile_answer:
                        return self._send(*fake.profile_answer)
                    return self._send(200, {"sub": SUBJECT, "email": EMAIL, "name": "Cloud Owner"})
                if path == "/oauth/revoke":
                    fake.revoked.append(bearer)
                    return self._send(200, {})
                behaviour = fake.answers.get(path)
                if behaviour == "hang":
                    fake.stopping.wait(60)
                    return
                if behaviour == "endless":
                    self._chunked_start()
                    try:
                        self._chunk(b"event: response\ndata: {\"type\": \"chunk\", \"chunk\": \"")
                        block = b"x" * 65536
                        while not fake.stopping.is_set():
                            self._chunk(block)
                    except OSError:
                        pass
                    return
                if behaviour == "stream":
                    self._chunked_start()
                    try:
                        for piece in fake.streams[path]:
                            self._chunk(piece)
                            time.sleep(0.05)
                        self._chunk(b"")
                    except OSError:
                        pass
                    return
                if isinstance(behaviour, tuple):
                    status, answer, *rest = behaviour
                    return self._send(status, answer, *(rest or []))
                return self._default(path, query, body)

            def _default(self, path, query, body):
                if path == "/api/v1/ppt/presentation/create":
                    request = json.loads(body or b"{}")
                    return self._send(200, {"id": str(uuid.uuid4()), "title": "Cloud deck",
                                            "n_slides": request.get("n_slides"), "language": "English"})
                if path == "/api/v2/ppt/presentation/generate-html/init":
                    return self._send(200, {"presentation_id": str(uuid.uuid4()),
                                            "fonts": {"Inter": "https://fonts.test/inter.css"}})
                for prefix in ("/api/v1/ppt/presentation/", "/api/v2/ppt/presentation/"):
                    if path.startswith(prefix) and path.endswith("/ui"):
                        deck_id = path[len(prefix):-3]
                        if deck_id in fake.decks:
                            return self._send(200, fake.decks[deck_id])
                        return self._send(404, {"detail": "Presentation not found"})
                if path.startswith("/api/v3/community/presentations"):
                    rest = path[len("/api/v3/community/presentations"):].strip("/")
                    if not rest:
                        return self._send(200, {"items": list(fake.gallery.values()), "query": query})
                    if rest in fake.gallery:
                        return self._send(200, fake.gallery[rest])
                    return self._send(404, {"detail": {"message": "Gone"}})
                if path.startswith("/app_data/"):
                    return self._send(200, PNG, "image/png")
                return self._send(200, {"forwarded": path, "method": self.command, "query": query})

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = _handle

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def reset(self):
        """Forgets every answer, record and request: the next test of a shared fake starts anew."""
        self.requests = []
        self.revoked = []
        self.issued = 0
        self.device_answer = None
        self.token_answer = None
        self.profile_answer = None
        self.answers = {}
        self.streams = {}
        self.decks = {}
        self.gallery = {}

    def api_requests(self, prefix="/api/"):
        return [r for r in self.requests if r["path"].startswith(prefix)]

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
