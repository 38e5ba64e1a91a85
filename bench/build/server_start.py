#!/usr/bin/python3
"""CPU that one start of the server costs, for several server binaries side by side in one run.

    bench/build/server_start.py [--runs N] [--fresh] BINARY [BINARY...]
    bench/build/server_start.py --runs 10 build/quorvalen-server /tmp/before/quorvalen-server

A binary may be given as LABEL=PATH, or as LABEL=PATH:LIBDIR to load the shared libraries of
LIBDIR first (a copy of an earlier build). Each start runs the way the end-to-end fixtures start
it (own data, temporary and configuration folders, the repository as working folder, the same
ASAN_OPTIONS), waits until it answers a first request (GET /health, a 404), then
stops it with SIGTERM. Without --fresh every start after the first reuses the data folder of
that binary's first start (a test that restarts a server, or a developer's second start); with
--fresh each start gets new folders. The binaries run in turn, so a change of load hits them
alike. Prints per binary the mean CPU-s (user + system) until ready, until exit, and the wall
time until ready.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_of(pid):
    """User + system seconds of a running process (all its threads), from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def answers(port):
    """True once the server answers a request (any status: there is no health route)."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=5):
            return True
    except urllib.error.HTTPError:
        return True
    except OSError:
        return False


def start_once(binary, libdir, root):
    port = free_port()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/root"),
        "APP_DATA_DIRECTORY": os.path.join(root, "app_data"),
        "TEMP_DIRECTORY": os.path.join(root, "tmp"),
        "USER_CONFIG_PATH": os.path.join(root, "config", "userConfig.json"),
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
        "DISABLE_AUTH": "true",
    }
    if libdir:
        env["LD_LIBRARY_PATH"] = libdir
    t0 = time.monotonic()
    proc = subprocess.Popen([binary, "--port", str(port)], env=env, cwd=REPO,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not answers(port):
        if proc.poll() is not None:
            raise RuntimeError(f"{binary} exited with {proc.returncode}")
        time.sleep(0.02)
    wall = time.monotonic() - t0
    ready = cpu_of(proc.pid)
    proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return ready, usage.ru_utime + usage.ru_stime, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--fresh", action="store_true")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    peers = []
    for entry in args.binaries:
        label, _, path = entry.rpartition("=")
        path, _, libdir = path.partition(":")
        peers.append((label or path, os.path.abspath(path), libdir))
    work = tempfile.mkdtemp(prefix="server-start-")
    totals = {label: [0.0, 0.0, 0.0] for label, _, _ in peers}
    try:
        for i in range(args.runs + (0 if args.fresh else 1)):
            for n, (label, binary, libdir) in enumerate(peers):
                root = os.path.join(work, f"{n}-{i}" if args.fresh else str(n))
                ready, total, wall = start_once(binary, libdir, root)
                if not args.fresh and i == 0:
                    continue  # the first start fills the data folder the others reuse
                for k, v in enumerate((ready, total, wall)):
                    totals[label][k] += v
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for label, (ready, total, wall) in totals.items():
        print(f"{ready / args.runs:6.2f} CPU-s until ready  {total / args.runs:6.2f} CPU-s until exit  "
              f"{wall / args.runs:6.2f} s wall until ready  {label}")
    print("load average:", " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    sys.exit(main())
