"""Resident memory of the server for base64 MCP uploads: one 100 MB file to
POST /api/v1/ppt/files/mcp-upload, four such uploads at once, and a 100 MB deck to the template
MCP upload. Each case runs on a fresh server; the figure is the growth of its peak resident
memory (VmHWM) over its resident memory (VmRSS) just before the upload.

    QV_SERVER_BINARY=build-release/quorvalen-server /usr/bin/python3 bench/uploads/mcp_upload_bench.py

QV_PEER_BINARY names a second server binary (an older build) measured the same way beside it.
"""
import base64
import concurrent.futures
import json
import os
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
os.environ.setdefault("QV_SERVER_BINARY", os.path.join(REPO, "build-release", "quorvalen-server"))

import conftest  # noqa: E402  (the e2e server fixture class, reused as it is)

MB = 1000 * 1000
MiB = 1 << 20


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def files_body(data):
    return json.dumps({"files": [{"filename": "report.pdf", "content_base64": base64.b64encode(data).decode()}]})


def template_body(data):
    return json.dumps({"pptx": {"filename": "deck.pptx", "content_base64": base64.b64encode(data).decode()}})


def post(server, path, body):
    started = time.monotonic()
    r = server.post(path, data=body, headers={"content-type": "application/json"}, timeout=600)
    return r.status_code, time.monotonic() - started


def measure(binary, path, body, parallel):
    os.environ["QV_SERVER_BINARY"] = binary
    with tempfile.TemporaryDirectory() as root:
        server = conftest.Server(root, env={"DISABLE_AUTH": "true", "LOG_LEVEL": "WARNING"}).start()
        try:
            pid = server.proc.pid
            post(server, "/api/v1/ppt/files/mcp-upload", files_body(b"warm"))  # first-use set-up out of the figure
            rss = status_kib(pid, "VmRSS")
            with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
                results = list(pool.map(lambda _: post(server, path, body), range(parallel)))
            hwm = status_kib(pid, "VmHWM")
            return rss, hwm, results
        finally:
            server.stop()


def main():
    data = os.urandom(100 * MB)
    files, template = files_body(data), template_body(data)
    cases = [
        ("files, one 100 MB upload", "/api/v1/ppt/files/mcp-upload", files, 1, 64),
        ("files, four at once", "/api/v1/ppt/files/mcp-upload", files, 4, 256),
        ("template, one 100 MB deck", "/api/v1/ppt/template/mcp-upload", template, 1, 64),
    ]
    binaries = [("this build", os.environ["QV_SERVER_BINARY"])]
    if os.environ.get("QV_PEER_BINARY"):
        binaries.append(("peer", os.environ["QV_PEER_BINARY"]))
    print(f"body: {len(files) / MB:.1f} MB of JSON for {len(data) / MB:.0f} MB of file")
    for label, binary in binaries:
        for name, path, body, parallel, goal in cases:
            rss, hwm, results = measure(binary, path, body, parallel)
            grown = (hwm - rss) / 1024
            statuses = ",".join(str(s) for s, _ in results)
            seconds = max(t for _, t in results)
            print(f"{label:10s} {name:28s} status {statuses:15s} {seconds:6.2f} s  "
                  f"RSS before {rss / 1024:6.1f} MiB  peak {hwm / 1024:7.1f} MiB  "
                  f"grown {grown:7.1f} MiB (goal < {goal} MiB)")
    print(f"load average: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
