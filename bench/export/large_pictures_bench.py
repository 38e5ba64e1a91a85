"""Memory of one PDF export whose deck names eight 7700 x 7700 pictures.

    python3 bench/export/large_pictures_bench.py [--binary build-bench/quorvalen-server]
                                                 [--pictures 8] [--edge 7700]
                                                 [--roads fetched,uploads] [--peer-binary B]

Eight JPEGs of edge x edge pixels (some megabytes each, 237 MiB each when decoded) reach the
deck by two roads, each measured on a fresh server:
  - fetched: a picture server on 127.0.0.1 answers each of eight URLs with its own picture, and
    the server runs with IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES=true (README) so that it
    fetches and keeps them for the export;
  - uploads: the pictures are the owner's uploads (POST /api/v1/ppt/images/upload), and the
    deck names them by their relative /app_data/ paths, which the runner reads itself.
A Smart deck of one slide per picture is written into the database and exported as PDF through
POST /api/v1/ppt/presentation/{id}/export while the proportional memory (PSS) of the server's
whole process tree, runner and browser included, is sampled every 20 ms, and is printed split
by process (the server, the Node runner, the browser) at the tree's peak, beside each one's own
peak. The peer in the same
run (`--peer-binary`) is another build, such as one from before the pictures were scaled and
budgeted, exporting the same decks; the goal is this tree's peak under 800 MiB on every road.
"""
import argparse
import http.server
import io
import json
import os
import sqlite3
import sys
import tempfile
import threading
import time
import uuid

import requests
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))
sys.path.insert(0, HERE)

from generation_bench import FakeModelServer, start_server  # noqa: E402
from shared_runner_bench import pss_kib, tree  # noqa: E402

CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"


def pictures(count, edge):
    out = []
    for i in range(count):
        image = Image.new("RGB", (edge, edge), (40 + 20 * i, 90, 160))
        image.paste((250, 250, 250), (edge // 4, edge // 4, edge // 2, edge // 2))
        data = io.BytesIO()
        image.save(data, format="JPEG", quality=80)
        out.append(data.getvalue())
    return out


def serve(files):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            name = self.path.lstrip("/")
            if name not in files:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(files[name])))
            self.end_headers()
            self.wfile.write(files[name])

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def smart_deck(root, urls):
    deck = uuid.uuid4()
    with sqlite3.connect(os.path.join(root, "app_data", "fastapi.db")) as c:
        c.execute("INSERT INTO presentations (id, version, content, n_slides, language, title, created_at, updated_at, "
                  "generation_mode) VALUES (?, 'v2-standard', 'Pictures', ?, '', 'Pictures', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', 'smart')", (deck.hex, len(urls)))
        for i, url in enumerate(urls):
            html = (f'<section data-slide-type="content" class="{CANVAS} bg-white"><img src="{url}" '
                    f'class="absolute inset-0 h-full w-full object-cover"></section>')
            c.execute('INSERT INTO slides (id, presentation, layout_group, layout, "index", content, html_content, '
                      "speaker_note) VALUES (?, ?, 'smart-html', 'smart-html', ?, ?, ?, '')",
                      (uuid.uuid4().hex, deck.hex, i, json.dumps({"title": f"Picture {i + 1}"}), html))
    return str(deck)


def uploaded(base, files):
    paths = []
    for name, data in files.items():
        r = requests.post(base + "/api/v1/ppt/images/upload", files={"file": (name, data, "image/jpeg")}, timeout=300)
        r.raise_for_status()
        path = r.json()["path"]
        paths.append(path[path.index("/app_data/"):])
    return paths


def measure(binary, fake, files, port, road, runner=None):
    with tempfile.TemporaryDirectory() as root:
        env = {"IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES": "true"}
        if runner:
            env["EXPORT_PACKAGE_ROOT"] = os.path.abspath(runner)
        proc, base, _ = start_server(binary, fake, root, env)
        try:
            requests.get(base + "/api/v1/ppt/presentation/all", timeout=30)  # the tables exist
            if road == "uploads":
                urls = uploaded(base, files)
            else:
                urls = [f"http://127.0.0.1:{port}/{name}" for name in files]
            deck = smart_deck(root, urls)
            peak, done = [0], threading.Event()
            roles = {"server": 0, "runner": 0, "browser": 0}
            at_peak = dict(roles)

            def sample():
                while not done.is_set():
                    now = dict.fromkeys(roles, 0)
                    for pid in tree(proc.pid):
                        now[role_of(pid, proc.pid)] += pss_kib([pid])
                    for role, kib in now.items():
                        roles[role] = max(roles[role], kib)
                    if sum(now.values()) > peak[0]:
                        peak[0] = sum(now.values())
                        at_peak.update(now)
                    time.sleep(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            started = time.perf_counter()
            r = requests.post(f"{base}/api/v1/ppt/presentation/{deck}/export", json={"export_as": "pdf"}, timeout=900)
            seconds = time.perf_counter() - started
            done.set()
            sampler.join()
            r.raise_for_status()
            pdf_bytes = os.path.getsize(r.json()["path"])
        finally:
            proc.terminate()
            proc.wait(timeout=60)
    split = ", ".join(f"{role} {kib / 1024:.0f} (own peak {roles[role] / 1024:.0f})" for role, kib in at_peak.items())
    return peak[0] / 1024, seconds, pdf_bytes, split


def role_of(pid, server_pid):
    """The server itself, the export runner (Node) or the browser (Chromium and its helpers)."""
    if pid == server_pid:
        return "server"
    try:
        with open(f"/proc/{pid}/comm") as f:
            return "runner" if f.read().strip().startswith("node") else "browser"
    except OSError:
        return "browser"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-bench", "quorvalen-server"))
    parser.add_argument("--roads", default="fetched,uploads", help="fetched, uploads or both")
    parser.add_argument("--pictures", type=int, default=8)
    parser.add_argument("--edge", type=int, default=7700)
    parser.add_argument("--peer-binary", help="another build measured on the same deck")
    parser.add_argument("--runner", help="a runner folder instead of the binary's own (EXPORT_PACKAGE_ROOT)")
    parser.add_argument("--peer-runner", help="the peer's runner folder, such as an earlier tree's runners/export")
    args = parser.parse_args()
    files = {f"p{i}.jpg": data for i, data in enumerate(pictures(args.pictures, args.edge))}
    httpd = serve(files)
    port = httpd.server_address[1]
    print(f"{args.pictures} pictures of {args.edge}x{args.edge}, {sum(map(len, files.values())) / 2**20:.1f} MiB of JPEG")
    with FakeModelServer() as fake:
        cases = [("this tree", args.binary, args.runner)]
        if args.peer_binary or args.peer_runner:
            cases.append(("peer", args.peer_binary or args.binary, args.peer_runner))
        for road in args.roads.split(","):
            for name, binary, runner in cases:
                fake.reset()
                peak, seconds, pdf, split = measure(binary, fake, files, port, road, runner)
                print(f"{road:8s} {name:12s} process tree peak PSS {peak:7.0f} MiB, export {seconds:6.1f} s, "
                      f"PDF {pdf / 2**20:.1f} MiB; at the peak, MiB: {split}", flush=True)
    httpd.shutdown()


if __name__ == "__main__":
    main()
