"""A fake of the outside image sources on 127.0.0.1 for the image route suites: Pexels' photo
search, OpenAI's (and any OpenAI-compatible) image generation, and plain files to download.
Every request is recorded; answers can be replaced per path while the fake runs."""
import base64
import io
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from PIL import Image


def picture(fmt="PNG", size=(4, 3), colour=(200, 30, 30)):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, format=fmt)
    return out.getvalue()


class ImageSources:
    def __init__(self):
        self.requests = []
        self.answers = {}  # (method, path) -> (status, content type, body bytes)
        self.delay = 0.0  # seconds each answer waits, so that overlapping calls can be seen
        self.in_flight = 0
        self.most_in_flight = 0
        self.lock = threading.Lock()
        # Paths answered badly on purpose: "hang" (no answer until the fake closes), "short"
        # (a Content-Length above the bytes sent, then the connection closed).
        self.misbehaviours = {}
        self.extra_headers = {}  # path -> {header: value}, e.g. a redirect's Location
        self.closing = threading.Event()
        self.set_answer("GET", "/v1/search", 200, {"photos": [{"src": {"large": "https://images.example/1.jpg"}},
                                                              {"src": {}},
                                                              {"src": {"large": "https://images.example/2.jpg"}}]})
        self.set_answer("POST", "/v1/images/generations", 200,
                        {"data": [{"b64_json": base64.b64encode(picture()).decode()}]})
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                path = self.path.split("?", 1)[0]
                fake.requests.append({"method": self.command, "path": self.path, "headers": dict(self.headers),
                                      "body": body})
                with fake.lock:
                    fake.in_flight += 1
                    fake.most_in_flight = max(fake.most_in_flight, fake.in_flight)
                time.sleep(fake.delay)
                with fake.lock:
                    fake.in_flight -= 1
                status, ctype, data = fake.answers.get((self.command, path), (404, "text/plain", b"not here"))
                misbehaviour = fake.misbehaviours.get(path)
                if misbehaviour == "hang":
                    fake.closing.wait(120)
                    return
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                for name, value in fake.extra_headers.get(path, {}).items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data) * 2 if misbehaviour == "short" else len(data)))
                self.end_headers()
                self.wfile.write(data)
                if misbehaviour == "short":
                    self.close_connection = True

            do_GET = answer
            do_POST = answer

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def set_answer(self, method, path, status, body, content_type=None):
        if isinstance(body, (dict, list)):
            body, content_type = json.dumps(body).encode(), content_type or "application/json"
        elif isinstance(body, str):
            body = body.encode()
        self.answers[(method, path)] = (status, content_type or "application/octet-stream", body)

    def paths(self, method=None):
        return [r["path"] for r in self.requests if method is None or r["method"] == method]

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()
