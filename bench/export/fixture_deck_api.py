"""The runner tests' fixture deck (every element, chart and infographic kind), its first ten
slides, served by a fake presentation API on 127.0.0.1 the way the export page reads a deck:
for benchmarks that run the export runner directly (runner_ab.py).
"""
import http.server
import json
import os
import subprocess
import threading

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUNNER = os.path.join(REPO, "runners", "export")
DECK_ID = "3f2b8c1e-0000-4000-8000-0000000bench"
COOKIE = "session=bench"


def fixture_layouts():
    script = ("import('./test/support/fixture_deck.mjs').then(m => "
              "process.stdout.write(JSON.stringify(m.fixtureDeck().slice(0, 10))))")
    return json.loads(subprocess.check_output(["node", "-e", script], cwd=RUNNER))


def serve_deck(layouts):
    slides = [{"id": f"s{i}", "presentation": DECK_ID, "layout_group": "g", "layout": l["id"], "index": i,
               "content": {}, "html_content": None, "speaker_note": f"Notes {i + 1}", "properties": None, "ui": l}
              for i, l in enumerate(layouts)]
    body = json.dumps({"id": DECK_ID, "title": "Bench", "slides": slides, "fonts": None}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            ok = self.path == f"/api/v1/ppt/presentation/{DECK_ID}" and self.headers.get("Cookie") == COOKIE
            self.send_response(200 if ok else 404)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            self.wfile.write(body if ok else b"{}")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
