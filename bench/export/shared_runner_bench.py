"""PDF exports through the route with the long-lived shared runner against a runner per task.

    python3 bench/export/shared_runner_bench.py [--binary build-release/quorvalen-server] [--runs 9]
                                                [--before-runner DIR]

Starts the fake model of the tests (answers at once) and two servers from the same binary in
the same run: one as installed (one long-lived runner, one browser, a context per task) and
the peer with EXPORT_RUNNER_MODE=per-task (a runner and a browser started for every task).
Each generates eight 10-slide decks of the default template whose layouts the fake picks in
turn (title, bullets, picture and text, metrics, icon grid, chart, table, timeline
infographic, team pictures, closing), then exports them as PDF through POST
/api/v1/ppt/presentation/{id}/export: one at a time (`--runs`, median, after one warm-up), and
all eight at once, while the proportional memory (PSS, from /proc/<pid>/smaps_rollup) of the
server's whole process tree, browser included, is sampled every 20 ms. Last, each server is
stopped and its tree checked: any process of it still alive 3 s later is reported.

The one-at-a-time exports of the shared runner are taken apart from the server's log: the
picture step before the runner, the runner's task, and the runner's own step marks (deck read,
pictures, fonts, page build, tab, page load, fonts settled, print, file written). The second
peer is LibreOffice converting the same deck's PPTX (exported through the route) to PDF, a
fresh process each run with a warmed profile. `--before-runner` adds a third server whose
long-lived runner is the copy in DIR (an earlier tree's runners/export with its packages), so
that a change of the runner is measured against what it replaced in the same run.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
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
# Layout indices of the default template, one per slide: every kind of element appears.
LAYOUTS = [0, 3, 5, 6, 7, 8, 9, 10, 12, 13]
RUNNER_LINE = re.compile(r"\[export_runtime\] shared runner task type=export ms=(\d+) steps=(\{.*\})")
EXPORT_LINE = re.compile(r"\[presentation\.export\] step times presentation_id=\S+ pictures=([\d.]+)ms export=([\d.]+)ms total=([\d.]+)ms")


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


def export(base, deck_id, export_as="pdf"):
    started = time.perf_counter()
    r = requests.post(f"{base}/api/v1/ppt/presentation/{deck_id}/export", json={"export_as": export_as}, timeout=600)
    r.raise_for_status()
    return time.perf_counter() - started


def log_lines(log_path, pattern):
    with open(log_path, errors="replace") as f:
        return [m for m in (pattern.search(line) for line in f) if m]


def stage_medians(log_path, first_line, runs):
    """Per step of the one-at-a-time exports: the median of its own time (a mark less the one
    before it), in the order the steps end."""
    runner = log_lines(log_path, RUNNER_LINE)[first_line[0]:][:runs]
    server = log_lines(log_path, EXPORT_LINE)[first_line[1]:][:runs]
    steps = {"pictures before the runner": [float(m.group(1)) for m in server]}
    for m in runner:
        marks = sorted(json.loads(m.group(2)).items(), key=lambda kv: kv[1])
        before = 0.0
        for name, at in marks:
            steps.setdefault(name, []).append(at - before)
            before = at
        steps.setdefault("runner task (server side)", []).append(float(m.group(1)))
    steps["export service in all"] = [float(m.group(3)) for m in server]
    return {name: statistics.median(v) for name, v in steps.items() if v}


def libreoffice_peer(base, deck_id, root, runs=3):
    """LibreOffice converting the deck's PPTX (exported through the route) to PDF."""
    soffice = shutil.which("soffice")
    if not soffice:
        return None
    r = requests.post(f"{base}/api/v1/ppt/presentation/{deck_id}/export", json={"export_as": "pptx"}, timeout=600)
    r.raise_for_status()
    pptx = r.json()["path"]
    profile = f"file://{os.path.join(root, 'lo-profile')}"
    out = os.path.join(root, "lo-out")
    cmd = [soffice, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf", "--outdir", out, pptx]
    subprocess.run(cmd, check=True, capture_output=True, timeout=600)  # warms the profile
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run(cmd, check=True, capture_output=True, timeout=600)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def generate_decks(base, fake):
    """DECKS 10-slide decks of the default template, the fake picking LAYOUTS in turn."""
    fake.script({"kind": "json", "json": {"slides": LAYOUTS}, "match": {"contains": "Select layout index"}, "times": 0})
    decks = []
    for _ in range(DECKS):
        r = requests.post(base + "/api/v1/ppt/presentation/generate",
                          json={"content": "Cities", "n_slides": 10, "export_as": "pdf"}, timeout=600)
        if not r.ok:
            raise RuntimeError(f"generation failed: HTTP {r.status_code} {r.text[:500]}")
        decks.append(r.json()["presentation_id"])
    return decks


def measure(binary, fake, root, env, runs, peer=False):
    proc, base, log_path = start_server(binary, fake, root, env)
    try:
        decks = generate_decks(base, fake)
        export(base, decks[0])
        first_line = (len(log_lines(log_path, RUNNER_LINE)), len(log_lines(log_path, EXPORT_LINE)))
        singles = [export(base, decks[i % DECKS]) for i in range(runs)]
        stages = stage_medians(log_path, first_line, runs)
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
        office = libreoffice_peer(base, decks[0], root) if peer else None
        before_stop = tree(proc.pid)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    time.sleep(3)
    left = [p for p in before_stop if p != proc.pid and os.path.exists(f"/proc/{p}")]
    return statistics.median(singles), wall, max(t for t in times if t), peak[0] / 1024, left, stages, office


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-release", "quorvalen-server"))
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--before-runner", help="an earlier runner folder, measured as a third server")
    args = parser.parse_args()
    cases = [("shared runner", {}), ("runner per task", {"EXPORT_RUNNER_MODE": "per-task"})]
    if args.before_runner:
        cases.append(("shared runner before", {"EXPORT_PACKAGE_ROOT": os.path.abspath(args.before_runner)}))
    results = {}
    load_at_start = os.getloadavg()[0]
    with FakeModelServer() as fake:
        for name, env in cases:
            with tempfile.TemporaryDirectory() as root:
                fake.reset()
                results[name] = measure(args.binary, fake, root, env, args.runs, peer=name == "shared runner")
    print(f"load average at the start {load_at_start:.1f}")
    for name, (single, wall, slowest, peak, left, stages, office) in results.items():
        print(f"{name}: one 10-slide PDF {single * 1000:.0f} ms; eight at once {wall * 1000:.0f} ms "
              f"(slowest {slowest * 1000:.0f} ms), peak PSS of the tree {peak:.0f} MiB; "
              f"processes left after stop: {len(left)}")
        for step, ms in stages.items():
            print(f"    {step:28s} {ms:8.1f} ms")
        if office:
            print(f"  peer: LibreOffice PPTX -> PDF of the same deck {office * 1000:.0f} ms")
    a, b = results["shared runner"], results["runner per task"]
    if "shared runner before" in results:
        c = results["shared runner before"]
        print(f"shared / before: one PDF {a[0] / c[0]:.2f}x, eight at once {a[1] / c[1]:.2f}x, peak PSS {a[3] / c[3]:.2f}x")
    if a[6]:
        print(f"shared runner / LibreOffice: one PDF {a[0] / a[6]:.2f}x")
    print(f"shared / per task: one PDF {a[0] / b[0]:.2f}x, eight at once {a[1] / b[1]:.2f}x, "
          f"peak PSS {a[3] / b[3]:.2f}x; load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
