#!/usr/bin/python3
"""The export runner run directly, as the export task service runs it (a task file in a fresh
folder, `node runner.mjs <task file>`, process start to the response file), for two runner
folders in turn: a copy of the runner before a change and the tree's own. Each run reports its
wall time and the CPU time of the runner and its browser, which the machine's load inflates less
than wall time. The runner ends its browser without waiting for the kernel to free it, so this
process takes the browser's end on itself (a child subreaper) and reaps it before reading the
CPU time.

    bench/export/runner_ab.py BEFORE_RUNNER_DIR [AFTER_RUNNER_DIR] [--runs 5] [--cores 0,1]
"""
import argparse
import ctypes
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_deck_api import COOKIE, DECK_ID, RUNNER, fixture_layouts, serve_deck  # noqa: E402


PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Processes whose parent ends (the runner's browser) become this process's children."""
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER) failed")


def reap_orphans():
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def run_task(runner, task, work, cores):
    folder = tempfile.mkdtemp(dir=work)
    task_file = os.path.join(folder, "export_task.json")
    with open(task_file, "w") as f:
        json.dump(task, f)
    env = dict(os.environ, APP_DATA_DIRECTORY=os.path.join(work, "data"), TEMP_DIRECTORY=os.path.join(work, "temp"))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    cmd = ["node", os.path.join(runner, "runner.mjs"), task_file]
    if cores:
        cmd = ["taskset", "-c", cores] + cmd
    subprocess.run(cmd, cwd=runner, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = (time.perf_counter() - start) * 1000
    reap_orphans()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    if not os.path.exists(os.path.join(folder, "export_task.response.json")):
        raise RuntimeError("no response file")
    return wall, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after", nargs="?", default=RUNNER)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cores", default="0,1")
    args = ap.parse_args()
    adopt_orphans()
    work = tempfile.mkdtemp(prefix="qv-runner-ab-")
    try:
        layouts = fixture_layouts()
        server = serve_deck(layouts)
        api = f"http://127.0.0.1:{server.server_address[1]}"
        cases = {
            "pdf": {"type": "export", "format": "pdf", "title": "bench", "url": f"http://127.0.0.1/pdf-maker?id={DECK_ID}",
                    "fastapiUrl": api, "cookieHeader": COOKIE},
            "images": {"type": "json-to-images", "jsons": layouts, "width": 1280, "height": 720},
        }
        results = {(name, side): [] for name in cases for side in ("before", "after")}
        for _ in range(args.runs):  # interleaved, so both sides see the same load
            for name, task in cases.items():
                for side, runner in (("before", args.before), ("after", args.after)):
                    results[(name, side)].append(run_task(runner, task, work, args.cores))
        server.shutdown()
        print(f"load average {os.getloadavg()[0]:.1f}; median of {args.runs} runs, ms (wall / CPU of runner and browser)")
        for name in cases:
            b = results[(name, "before")]
            a = results[(name, "after")]
            bw, bc = statistics.median(r[0] for r in b), statistics.median(r[1] for r in b)
            aw, ac = statistics.median(r[0] for r in a), statistics.median(r[1] for r in a)
            print(f"{name:8s} before {bw:6.0f} / {bc:6.0f}   after {aw:6.0f} / {ac:6.0f}   "
                  f"wall {bw / aw:.2f}x  CPU {bc / ac:.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
