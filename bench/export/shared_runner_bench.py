"""PDF exports through the route with the long-lived shared runner against a runner per task.

    python3 bench/export/shared_runner_bench.py [--binary build-release/quorvalen-server] [--runs 5]

Starts the fake model of the tests (answers at once) and two servers from the same binary in
the same run: one as installed (one long-lived runner, one browser, a context per task) and
the peer with EXPORT_RUNNER_MODE=per-task (a runner and a browser started for every task).
Each generates eight 10-slide decks, then exports them as PDF through POST
/api/v1/ppt/presentation/{id}/export: one at a time (`--runs`, median, after one warm-up), and
all eight at once, while the proportional memory (PSS, from /proc/<pid>/smaps_rollup) of the
server's whole process tree, browser included, is sampled every 20 ms. Last, each server is
stopped and its tree checked: any process of it still alive 3 s later is reported.
"""
import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))

from generation_bench import FakeModelServer, start_server  # noqa: E402

DECKS = 8


def children():
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                line = f.read()
        except OSError:
            continue
        rest = line[line.rfind(")") + 2:].split()
        if rest[0] != "Z":
            found.setdefault(int(rest[1]), []).append(int(name))
    return found


def tree(pid):
    kids, out, todo = children(), [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def export(base, deck_id):
    started = time.perf_counter()
    r = requests.post(f"{base}/api/v1/ppt/presentation/{deck_id}/export", json={"export_as": "pdf"}, timeout=600)
    r.raise_for_status()
    return time.perf_counter() - started


def measure(binary, fake, root, env, runs):
    proc, base, _ = start_server(binary, fake, root, env)
    try:
        decks = []
        for _ in range(DECKS):
            r = requests.post(base + "/api/v1/ppt/presentation/generate",
                              json={"content": "Cities", "n_slides": 10, "export_as": "pdf"}, timeout=600)
            r.raise_for_status()
            decks.append(r.json()["presentation_id"])
        export(base, decks[0])
        singles = [export(base, decks[i % DECKS]) for i in range(runs)]
        peak, done = [0], threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], pss_kib(tree(proc.pid)))
                time.sleep(0.02)

        sampler = threading.Thread(target=sample)
        sampler.start()
        times = [None] * DECKS
        started = time.perf_counter()
        workers = [threading.Thread(target=lambda i=i: times.__setitem__(i, export(base, decks[i]))) for i in range(DECKS)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        wall = time.perf_counter() - started
        done.set()
        sampler.join()
        before_stop = tree(proc.pid)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    time.sleep(3)
    left = [p for p in before_stop if p != proc.pid and os.path.exists(f"/proc/{p}")]
    return statistics.median(singles), wall, max(t for t in times if t), peak[0] / 1024, left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-release", "quorvalen-server"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    results = {}
    with FakeModelServer() as fake:
        for name, env in (("shared runner", {}), ("runner per task", {"EXPORT_RUNNER_MODE": "per-task"})):
            with tempfile.TemporaryDirectory() as root:
                fake.reset()
                results[name] = measure(args.binary, fake, root, env, args.runs)
    for name, (single, wall, slowest, peak, left) in results.items():
        print(f"{name}: one 10-slide PDF {single * 1000:.0f} ms; eight at once {wall * 1000:.0f} ms "
              f"(slowest {slowest * 1000:.0f} ms), peak PSS of the tree {peak:.0f} MiB; "
              f"processes left after stop: {len(left)}")
    a, b = results["shared runner"], results["runner per task"]
    print(f"shared / per task: one PDF {a[0] / b[0]:.2f}x, eight at once {a[1] / b[1]:.2f}x, "
          f"peak PSS {a[3] / b[3]:.2f}x; load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
