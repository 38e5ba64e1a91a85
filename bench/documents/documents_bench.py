"""Text of a 20-page text PDF and of a 5-page scanned PDF through POST /api/v1/ppt/files/decompose,
beside the raw tools run directly on the same files: `pdftotext -layout` for the text PDF, and
`pdftoppm` at 300 dpi plus one `tesseract` per page (as many at once as the runner uses) for
the scan. The ratio is the cost of the route, the runner and its checks over the tools.

    QV_SERVER_BINARY=build-release/quorvalen-server /usr/bin/python3 bench/documents/documents_bench.py [runs]
"""
import concurrent.futures
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import requests

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("QV_SERVER_BINARY") or os.path.join(REPO, "build-release", "quorvalen-server")
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
WORKERS = max(1, (os.cpu_count() or 1) - 2)


def make_fixtures(d):
    import docx
    from PIL import Image

    document = docx.Document()
    for page in range(20):
        document.add_heading(f"Chapter {page + 1}", 1)
        for i in range(14):
            document.add_paragraph(f"Paragraph {i} of chapter {page + 1}: the lighthouse keepers logged the tides, "
                                   "the weather and every ship that passed the northern reef that season.")
        document.add_page_break()
    document.save(os.path.join(d, "long.docx"))
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(d, "profile"), "--headless",
                    "--convert-to", "pdf", "long.docx"], cwd=d, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "5", "long.pdf", "scan"], cwd=d, check=True)
    pages = [Image.open(os.path.join(d, f)).convert("RGB") for f in sorted(os.listdir(d)) if f.startswith("scan-")]
    pages[0].save(os.path.join(d, "scanned.pdf"), save_all=True, append_images=pages[1:], resolution=150)
    return os.path.join(d, "long.pdf"), os.path.join(d, "scanned.pdf")


def start_server(root):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    env = {"PATH": os.environ["PATH"], "HOME": os.environ.get("HOME", "/root"), "DISABLE_AUTH": "true",
           "APP_DATA_DIRECTORY": os.path.join(root, "app_data"), "TEMP_DIRECTORY": os.path.join(root, "tmp"),
           "USER_CONFIG_PATH": os.path.join(root, "userConfig.json"), "ASAN_OPTIONS": "detect_leaks=0",
           "LOG_LEVEL": "WARNING"}
    proc = subprocess.Popen([BINARY, "--port", str(port)], env=env, cwd=REPO, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    for _ in range(600):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return proc, base
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start")


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def median_of(work):
    work()  # warm the page cache and the runner's first start
    return statistics.median(timed(work) for _ in range(RUNS))


def route(base, path):
    (uploaded,) = requests.post(base + "/api/v1/ppt/files/upload",
                                files=[("files", (os.path.basename(path), open(path, "rb"), "application/pdf"))]).json()

    def work():
        r = requests.post(base + "/api/v1/ppt/files/decompose", json={"file_paths": [uploaded]}, timeout=600)
        r.raise_for_status()
    return work


def raw_text(path):
    return lambda: subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", path, "-"], check=True,
                                  stdout=subprocess.DEVNULL)


def raw_ocr(path, work_dir):
    def page(n):
        prefix = os.path.join(work_dir, f"raw-{n}")
        subprocess.run(["pdftoppm", "-f", str(n), "-l", str(n), "-r", "300", "-png", "-singlefile", path, prefix],
                       check=True)
        subprocess.run(["tesseract", prefix + ".png", "-", "-l", "eng"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env={**os.environ, "OMP_THREAD_LIMIT": "1"})

    def work():
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            list(pool.map(page, range(1, 6)))
    return work


def main():
    root = tempfile.mkdtemp(prefix="documents-bench-")
    proc = None
    try:
        text_pdf, scanned_pdf = make_fixtures(root)
        proc, base = start_server(root)
        rows = [
            ("20-page text PDF", median_of(route(base, text_pdf)), median_of(raw_text(text_pdf)), "pdftotext"),
            ("5-page scanned PDF", median_of(route(base, scanned_pdf)), median_of(raw_ocr(scanned_pdf, root)),
             f"pdftoppm + tesseract, {WORKERS} at once"),
        ]
        print(f"median of {RUNS} runs, {os.cpu_count()} processors, {WORKERS} OCR workers")
        print("| document | route | raw tools | ratio | peer |")
        print("|---|---|---|---|---|")
        for name, ours, peer, peer_name in rows:
            print(f"| {name} | {ours * 1000:.0f} ms | {peer * 1000:.0f} ms | {ours / peer:.2f}x | {peer_name} |")
    finally:
        if proc:
            proc.terminate()
            proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
