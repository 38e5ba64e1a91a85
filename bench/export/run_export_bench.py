#!/usr/bin/python3
"""PDF, PPTX and slide images of a 10-slide deck through the export task service, beside
LibreOffice doing the same conversions (the peer), measured in one run.

    bench/export/run_export_bench.py [--build DIR] [--runs N]

The deck is the runner tests' fixture (every element, chart and infographic kind), its first
ten slides, served by a fake presentation API on 127.0.0.1. The peer converts the PPTX the
runner wrote (or, without a PPTX writer, one LibreOffice imports from the runner's PDF): to PDF,
and to ten PNGs (PDF, then pdftoppm at 96 dpi: LibreOffice writes only the first slide as PNG).
"""
import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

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


def timed(cmd, runs, **kw):
    out = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        out.append((time.perf_counter() - start) * 1000)
    return out


def median(values):
    return statistics.median(values) if isinstance(values, list) and values else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    tool = os.path.join(args.build, "bench", "export_bench")
    if not os.path.exists(tool):
        sys.exit(f"{tool} is missing: configure with -DQV_BUILD_BENCH=ON and build export_bench")

    load_start = os.getloadavg()[0]
    work = tempfile.mkdtemp(prefix="qv-export-bench-")
    try:
        layouts = fixture_layouts()
        with open(os.path.join(work, "layouts.json"), "w") as f:
            json.dump(layouts, f)
        server = serve_deck(layouts)
        api = f"http://127.0.0.1:{server.server_address[1]}"
        env = dict(os.environ, APP_DATA_DIRECTORY=os.path.join(work, "data"), TEMP_DIRECTORY=os.path.join(work, "temp"))
        url = f"http://127.0.0.1/pdf-maker?id={DECK_ID}"
        # The service logs to standard output too; the figures are the last line.
        out = subprocess.check_output(
            [tool, RUNNER, os.path.join(work, "layouts.json"), url, api, COOKIE, str(args.runs)], env=env, text=True)
        ours = json.loads([l for l in out.splitlines() if l.startswith("{")][-1])
        server.shutdown()

        exports = os.path.join(work, "data", "exports")
        pptx = os.path.join(exports, "bench.pptx")
        peer = os.path.join(work, "peer")
        os.makedirs(peer)
        profile = f"-env:UserInstallation=file://{work}/lo-profile"
        if not os.path.exists(pptx):
            subprocess.run(["soffice", profile, "--headless", "--infilter=impress_pdf_import", "--convert-to", "pptx",
                            "--outdir", peer, os.path.join(exports, "bench.pdf")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pptx = os.path.join(peer, "bench.pptx")
        lo_pdf = timed(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", peer, pptx], args.runs)
        pdf_out = os.path.join(peer, os.path.splitext(os.path.basename(pptx))[0] + ".pdf")
        lo_png = []
        for _ in range(args.runs):
            start = time.perf_counter()
            subprocess.run(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", peer, pptx], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["pdftoppm", "-r", "96", "-png", pdf_out, os.path.join(peer, "slide")], check=True)
            lo_png.append((time.perf_counter() - start) * 1000)

        rows = [("10-slide PDF", ours["pdf"], lo_pdf), ("10 slide images", ours["images"], lo_png),
                ("10-slide PPTX", ours["pptx"], None)]
        print(f"load average {load_start:.1f} at start, {os.getloadavg()[0]:.1f} at end; "
              f"median of {args.runs} runs, ms (process start to response)")
        print(f"{'case':<18}{'runner':>10}{'LibreOffice':>14}{'ratio':>8}")
        for name, mine, theirs in rows:
            m = median(mine)
            t = median(theirs) if theirs else None
            mine_text = f"{m:.0f}" if m is not None else str(mine.get("error", "-"))[:40]
            ratio = f"{t / m:.2f}x" if m and t else "-"
            print(f"{name:<18}{mine_text:>10}{(f'{t:.0f}' if t else '-'):>14}{ratio:>8}")
        for name, mine, _ in rows:
            if isinstance(mine, dict) and "error" in mine:
                print(f"{name} failed: {mine['error']}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
