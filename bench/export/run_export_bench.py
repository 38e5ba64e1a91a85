#!/usr/bin/python3
"""PDF, PPTX and slide images of a 10-slide deck through the server's routes over HTTP, beside
LibreOffice doing the same conversions from the same deck's PPTX, alternately, in one run.

    /usr/bin/python3 bench/export/run_export_bench.py [--binary build-bench/quorvalen-server] [--runs 3]

Starts the fake model of the tests (answers at once) and the release server, and generates one
10-slide deck of the general template, the fake picking ten distinct layouts (title, bullets,
two columns, picture with text, metrics, icon grid, a bar chart, a table, a timeline, closing),
exported as PPTX by the route; that file is the peer's input. Then, each run:

- PDF: POST /api/v1/ppt/presentation/{id}/export {"export_as": "pdf"}: the server reads the
  deck, the shared export runner opens the export page, Chromium lays the ten slides out and
  prints them, the file is moved to the owner's exports. Peer: `soffice --convert-to pdf` of
  the PPTX (a new LibreOffice process each time: start, import, layout, PDF).
- Slide images: POST /api/v1/ppt/template/fonts-upload-and-slides-preview with the PPTX (the
  upload, package and font checks, the PPTX read back into slide layouts, Chromium drawing
  each slide to a PNG, the PNGs stored). Peer: `soffice --convert-to pdf` of the PPTX and then
  `pdftoppm -png` at the route's image size (LibreOffice writes only the first slide as PNG).
- PPTX: POST .../export {"export_as": "pptx"}, with no peer here (bench/export/pptx_bench.mjs
  compares the PPTX writer with LibreOffice writing the same deck).

Every answer is checked: ten PDF pages on both sides, ten PNGs on both sides. --keep DIR
leaves the last files of both sides there, to look at.
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))

from generation_bench import PICK_PROMPT, TEMPLATE, FakeModelServer, start_server, template_layouts  # noqa: E402

# Ten distinct layouts, among them a chart, a table, a timeline infographic, a picture and icons.
LAYOUTS = ["title", "bullets", "two_columns", "image_with_text", "metrics", "icon_grid", "chart_with_commentary",
           "table", "timeline", "closing"]
SLIDES = len(LAYOUTS)
DECKS = "/api/v1/ppt/presentation"
PREVIEW = "/api/v1/ppt/template/fonts-upload-and-slides-preview"
PPTX_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation"


def local_file(root, path):
    """The file an answer names: an /app_data/ URL (with or without the origin) or a path."""
    path = re.sub(r"^https?://[^/]+", "", path)
    if path.startswith("/app_data/"):
        path = os.path.join(root, "app_data", path[len("/app_data/"):])
    if not os.path.isfile(path):
        raise RuntimeError(f"exported file not found: {path}")
    return path


def pdf_pages(path):
    out = subprocess.check_output(["pdfinfo", path], text=True)
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return (time.perf_counter() - start) * 1000, result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(REPO, "build-bench", "quorvalen-server"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keep", help="folder that receives the last PDF, PNGs and PPTX of both sides")
    args = ap.parse_args()
    load_start = os.getloadavg()[0]
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        proc, base, _ = start_server(args.binary, fake, root)
        try:
            layout_ids = template_layouts()
            fake.script({"kind": "json", "json": {"slides": [layout_ids.index(name) for name in LAYOUTS]},
                         "match": {"contains": PICK_PROMPT}})
            r = requests.post(base + DECKS + "/generate", json={"content": "Renewable energy in Europe",
                                                                "n_slides": SLIDES, "export_as": "pptx",
                                                                "template": TEMPLATE}, timeout=600)
            r.raise_for_status()
            deck_id = r.json()["presentation_id"]
            deck = requests.get(f"{base}{DECKS}/{deck_id}", timeout=60).json()
            used = [s["layout"].rsplit(":", 1)[-1] for s in sorted(deck["slides"], key=lambda s: s["index"])]
            if used != LAYOUTS:
                raise RuntimeError(f"the deck's layouts are {used}")
            pptx = os.path.join(root, "deck.pptx")
            shutil.copy(local_file(root, r.json()["path"]), pptx)

            def route_export(fmt):
                a = requests.post(f"{base}{DECKS}/{deck_id}/export", json={"export_as": fmt}, timeout=600)
                a.raise_for_status()
                return local_file(root, a.json()["path"])

            def route_images():
                with open(pptx, "rb") as f:
                    a = requests.post(base + PREVIEW, files={"pptx_file": ("deck.pptx", f.read(), PPTX_TYPE)},
                                      timeout=600)
                a.raise_for_status()
                return [local_file(root, u) for u in a.json()["slide_image_urls"]]

            peer_dir = os.path.join(root, "peer")
            os.makedirs(peer_dir)
            profile = f"-env:UserInstallation=file://{root}/lo-profile"
            peer_pdf = os.path.join(peer_dir, "deck.pdf")

            def office_pdf():
                subprocess.run(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", peer_dir, pptx],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return peer_pdf

            def office_images(width, height):
                office_pdf()
                for f in os.listdir(peer_dir):
                    if f.endswith(".png"):
                        os.remove(os.path.join(peer_dir, f))
                subprocess.run(["pdftoppm", "-png", "-scale-to-x", str(width), "-scale-to-y", str(height), peer_pdf,
                                os.path.join(peer_dir, "slide")], check=True)
                return sorted(os.path.join(peer_dir, f) for f in os.listdir(peer_dir) if f.endswith(".png"))

            # Warm-up, not timed: the runner's browser, LibreOffice's profile, the page caches.
            route_export("pdf")
            images = route_images()
            width, height = png_size(images[0])
            office_pdf()
            print(f"load average {load_start:.1f} at start; deck {deck_id}: {len(set(used))} layouts: {', '.join(used)}")
            print(f"route images {len(images)} at {width}x{height}")

            rows = {k: [] for k in ("pdf", "pdf_peer", "images", "images_peer", "pptx")}
            for n in range(args.runs):
                ms, route_pdf = timed(lambda: route_export("pdf"))
                assert pdf_pages(route_pdf) == SLIDES, route_pdf
                rows["pdf"].append(ms)
                ms, path = timed(office_pdf)
                assert pdf_pages(path) == SLIDES, path
                rows["pdf_peer"].append(ms)
                ms, route_pngs = timed(route_images)
                assert len(route_pngs) == SLIDES and png_size(route_pngs[-1]) == (width, height), route_pngs
                rows["images"].append(ms)
                ms, files = timed(lambda: office_images(width, height))
                assert len(files) == SLIDES and png_size(files[-1]) == (width, height), files
                rows["images_peer"].append(ms)
                ms, route_pptx = timed(lambda: route_export("pptx"))
                rows["pptx"].append(ms)
                print(f"run {n + 1}: " + ", ".join(f"{k} {v[-1]:.0f} ms" for k, v in rows.items()) +
                      f"  (load {os.getloadavg()[0]:.1f})")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copy(route_pdf, os.path.join(args.keep, "route.pdf"))
                shutil.copy(route_pptx, os.path.join(args.keep, "route.pptx"))
                shutil.copytree(peer_dir, os.path.join(args.keep, "peer"), dirs_exist_ok=True)
                for i, f in enumerate(route_pngs):
                    shutil.copy(f, os.path.join(args.keep, f"route-{i + 1:02d}.png"))
        finally:
            proc.terminate()
            proc.wait(timeout=30)
    med = {k: statistics.median(v) for k, v in rows.items()}
    print(f"\nload average {load_start:.1f} at start, {os.getloadavg()[0]:.1f} at end; median of {args.runs} runs, "
          "ms (request sent to answer; LibreOffice: process start to files written)")
    print(f"{'case':<22}{'route':>10}{'LibreOffice':>14}{'peer / route':>14}")
    for name, label in (("pdf", "10-slide PDF"), ("images", "10 slide images"), ("pptx", "10-slide PPTX")):
        peer = med.get(name + "_peer")
        print(f"{label:<22}{med[name]:>10.0f}{(f'{peer:.0f}' if peer else '-'):>14}"
              f"{(f'{peer / med[name]:.2f}x' if peer else '-'):>14}")


if __name__ == "__main__":
    main()
