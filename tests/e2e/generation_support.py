"""Shared pieces of the generation suites: a server wired to the fake model, a loopback webhook
subscriber, and small readers of what the server stored."""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from fake_model_server import FakeModelServer  # noqa: E402


class WebhookSink:
    """A loopback subscriber that keeps every post it receives."""

    def __init__(self):
        self.posts = []
        # (server, id) of the subscriptions made to this sink, for the tests that remove them.
        self.subscriptions = []
        self.event = threading.Condition()
        sink = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                with sink.event:
                    sink.posts.append({"path": self.path, "headers": dict(self.headers), "body": json.loads(body or b"null")})
                    sink.event.notify_all()
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_for(self, path, timeout=30):
        with self.event:
            ok = self.event.wait_for(lambda: any(p["path"] == path for p in self.posts), timeout)
            assert ok, f"no webhook post to {path}; got {self.posts}"
            return next(p for p in self.posts if p["path"] == path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ApiFront:
    """A loopback front for the server's API, as a proxy would be: it forwards each GET (with its
    cookie) to `target` and keeps the paths it forwarded."""

    def __init__(self):
        import requests

        self.paths = []
        self.target = None
        front = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                front.paths.append(self.path)
                headers = {k: v for k, v in self.headers.items() if k.lower() in ("cookie", "accept")}
                r = requests.get(front.target + self.path, headers=headers, timeout=60)
                self.send_response(r.status_code)
                self.send_header("Content-Type", r.headers.get("Content-Type", "application/octet-stream"))
                self.send_header("Content-Length", str(len(r.content)))
                self.end_headers()
                self.wfile.write(r.content)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def generation_env(fake, **extra):
    # Keys locked: the settings stay what the launcher gave, with no configuration file merged in.
    env = {**fake.server_env(), "DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": "false", "DISABLE_IMAGE_GENERATION": "true"}
    env.update(extra)
    return env
