"""A fake model hub on 127.0.0.1 in the public hub's HTTP layout, serving model folders made by
tests/tools/tiny_bert.py: GET /api/models/<repo>/revision/main?blobs=true answers the commit and
the file list (sizes; SHA-256 of the ONNX files, as LFS files carry), GET
/<repo>/resolve/<commit>/<path> answers the file, the ONNX graph by a redirect to /content/...
as the public hub sends it to a content host. Every request is recorded; `graph_answer` replaces
the graph's bytes (a wrong hash, a short file) or, set to "silent", leaves it unanswered;
`graph_redirect` sends the graph's redirect to another address."""
import hashlib
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

COMMIT = "89abcdef0123456789abcdef0123456789abcdef"


class FakeModelHub:
    def __init__(self):
        self.repos = {}  # repo -> {path in repo: bytes}
        self.requests = []
        self.graph_answer = None
        self.graph_redirect = None
        self.lock = threading.Lock()
        hub = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send(self, status, body, content_type="application/octet-stream", headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                with hub.lock:
                    hub.requests.append(self.path)
                for repo, files in hub.repos.items():
                    if self.path == f"/api/models/{repo}/revision/main?blobs=true":
                        return self.send(200, json.dumps(hub.listing(repo)).encode(), "application/json")
                    prefix = f"/{repo}/resolve/{COMMIT}/"
                    if self.path.startswith(prefix):
                        name = self.path[len(prefix):]
                        if name.endswith(".onnx") and name in files:
                            location = hub.graph_redirect or f"/content/{repo}/{name}"
                            return self.send(302, b"", headers=[("Location", location)])
                        if name in files:
                            return self.send(200, files[name])
                    if self.path.startswith(f"/content/{repo}/"):
                        name = self.path[len(f"/content/{repo}/"):]
                        if hub.graph_answer == "silent":
                            time.sleep(60)
                            return
                        return self.send(200, hub.graph_answer if hub.graph_answer is not None else files[name])
                self.send(404, b'{"error":"Repository not found"}', "application/json")

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def serve(self, repo, folder, graph_in_onnx_folder=True):
        """Serves the model folder `folder` as the repository `repo`."""
        files = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            files[("onnx/" if graph_in_onnx_folder and name == "model.onnx" else "") + name] = data
        files["README.md"] = b"# a tiny test model\n"
        self.repos[repo] = files

    def listing(self, repo):
        siblings = []
        for name, data in self.repos[repo].items():
            entry = {"rfilename": name, "size": len(data)}
            if name.endswith(".onnx"):
                entry["lfs"] = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "pointerSize": 134}
            siblings.append(entry)
        return {"id": repo, "sha": COMMIT, "siblings": siblings}

    def paths(self):
        with self.lock:
            return list(self.requests)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
