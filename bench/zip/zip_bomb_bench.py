"""Time of POST /api/v1/ppt/fonts/check for the three 2 MB zip bombs (one entry of 2 GiB, the
same inside a document-like package, a central directory that lies about its sizes), beside the
same deck without the bomb as the peer; and the server's peak resident memory after them.

    QV_SERVER_BINARY=build-release/quorvalen-server /usr/bin/python3 bench/zip/zip_bomb_bench.py [runs]
"""
import os
import statistics
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
os.environ.setdefault("QV_SERVER_BINARY", os.path.join(REPO, "build-release", "quorvalen-server"))

import conftest  # noqa: E402  (the e2e server fixture class, reused as it is)
import zip_bombs  # noqa: E402

CHECK = "/api/v1/ppt/fonts/check"
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def post(server, data):
    files = {"pptx_file": ("deck.pptx", data, "application/vnd.openxmlformats-officedocument.presentationml.presentation")}
    started = time.monotonic()
    r = server.post(CHECK, files=files)
    return r.status_code, time.monotonic() - started


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    cases = {
        "plain deck (peer)": zip_bombs.package(zip_bombs.deck_parts()),
        "honest bomb": zip_bombs.honest_bomb(),
        "nested in a document": zip_bombs.nested_bomb(),
        "lying directory": zip_bombs.lying_bomb(),
    }
    with tempfile.TemporaryDirectory() as root:
        server = conftest.Server(root, env={"DISABLE_AUTH": "true", "LOG_LEVEL": "WARNING"}).start()
        try:
            idle = peak_kib(server.proc.pid)
            results = {}
            for name, data in cases.items():
                times = []
                for _ in range(RUNS):
                    status, seconds = post(server, data)
                    times.append(seconds)
                results[name] = (status, statistics.median(times))
            peer = results["plain deck (peer)"][1]
            for name, (status, seconds) in results.items():
                print(f"{name:24s} {status}  {seconds * 1000:8.1f} ms  {seconds / peer:6.2f}x the peer")
            print(f"peak resident memory: {idle // 1024} MiB idle, {peak_kib(server.proc.pid) // 1024} MiB after all")
            print(f"load average: {os.getloadavg()[0]:.1f}")
        finally:
            server.stop()


if __name__ == "__main__":
    main()
