"""The server's own time for one-shot generation, with a fake model that answers at once.

    python3 bench/generation/generation_bench.py [--binary build-release/quorvalen-server] [--rounds 3] [--picks first]

Starts the fake OpenAI-compatible model (tests/fakes, zero latency) and the server, then runs
synchronous generations of 10 and 50 slides of the general template with PDF export. The
fake's layout picks go over every layout of the template, as a model asked for varied layouts
would: the title layout first, the closing one last, the others in a shuffled cycle between, so
the content calls, the slide trees and the export carry charts, tables, timelines and the rest,
not fifty title slides. Each run's layouts are read back from the stored deck and printed.
`--picks first` leaves the picks to the fake's schema instance (the first layout for every
slide), for a comparison with the title-slide-only figures of earlier runs.

The server logs the time of each pipeline step of every run; the fake reports its own time per
call. Without export is the run less its export step. The server's overhead is that less the
fake's time on the run's critical path: the outline and layout-pick calls one after another,
and per batch of ten content calls the slowest of the batch (they run at once). There is no
peer: no other program does this work, so the fake's time is a yardstick only, and the figure
is the server's overhead over the model's own time.
"""
import argparse
import json
import os
import re
import socket
import random
import statistics
import subprocess
import sys
import tempfile
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "fakes"))

from fake_model_server import FakeModelServer  # noqa: E402

TEMPLATE = "general"
PICK_PROMPT = "Select layout index for each of the"
STEP_LINE = re.compile(r"\[presentation\.generate\] step times presentation_id=(\S+) slides=(\d+) (.*)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(binary, fake, root, extra_env=None):
    port = free_port()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/root"),
           "APP_DATA_DIRECTORY": os.path.join(root, "app_data"), "TEMP_DIRECTORY": os.path.join(root, "tmp"),
           "USER_CONFIG_PATH": os.path.join(root, "config", "userConfig.json"), "DISABLE_AUTH": "true",
           "CAN_CHANGE_KEYS": "false", "DISABLE_IMAGE_GENERATION": "true", "LOG_LEVEL": "INFO",
           "NEXT_PUBLIC_FAST_API": f"http://127.0.0.1:{port}", "ASAN_OPTIONS": "detect_leaks=0", **fake.server_env(), **(extra_env or {})}
    log = open(os.path.join(root, "server.log"), "wb")
    proc = subprocess.Popen([binary, "--port", str(port)], env=env, cwd=REPO, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 120
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return proc, f"http://127.0.0.1:{port}", os.path.join(root, "server.log")
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start")


def step_times(log_path, presentation_id):
    with open(log_path, errors="replace") as f:
        for line in f:
            m = STEP_LINE.search(line)
            if m and m.group(1) == presentation_id:
                return {k: float(v[:-2]) for k, v in (p.split("=") for p in m.group(3).split())}
    raise RuntimeError("no step line for " + presentation_id)


def fake_critical_ms(requests_seen):
    """The fake's time on the run's critical path."""
    serial, batches = 0.0, {}
    for r in requests_seen:
        user = r["body"]["messages"][-1]["content"] if isinstance(r["body"]["messages"][-1]["content"], str) else ""
        if "# Slide Number:\n" in user:
            number = int(user.split("# Slide Number:\n", 1)[1].split("\n", 1)[0])
            batch = (number - 1) // 10
            batches[batch] = max(batches.get(batch, 0.0), r["handled_ms"] or 0.0)
        else:
            serial += r["handled_ms"] or 0.0
    return serial + sum(batches.values())


def template_layouts(name=TEMPLATE):
    with open(os.path.join(REPO, "templates", name, "template.json")) as f:
        return [layout["id"] for layout in json.load(f)["layouts"]]


def varied_picks(n_slides, layout_ids, seed):
    """Layout indexes for n slides: title first, closing last, every other layout in turn."""
    ids = list(layout_ids)
    first, last = ids.index("title"), ids.index("closing")
    body = [i for i in range(len(ids)) if i not in (first, last)]
    rng = random.Random(seed)
    picks = [first]
    while len(picks) < n_slides - 1:
        cycle = body[:]
        rng.shuffle(cycle)
        picks.extend(cycle)
    return (picks[: n_slides - 1] + [last])[:n_slides]


def run_case(base, fake, log_path, n_slides, export_as, layout_ids, seed=1, varied=True):
    fake.reset()
    if varied:
        fake.script({"kind": "json", "json": {"slides": varied_picks(n_slides, layout_ids, seed)},
                     "match": {"contains": PICK_PROMPT}})
    r = requests.post(base + "/api/v1/ppt/presentation/generate",
                      json={"content": "Renewable energy in Europe", "n_slides": n_slides, "export_as": export_as,
                            "template": TEMPLATE},
                      timeout=600)
    r.raise_for_status()
    deck_id = r.json()["presentation_id"]
    steps = step_times(log_path, deck_id)
    model = fake_critical_ms(fake.requests())
    deck = requests.get(f"{base}/api/v1/ppt/presentation/{deck_id}", timeout=60).json()
    used = [s["layout"].rsplit(":", 1)[-1] for s in sorted(deck["slides"], key=lambda s: s["index"])]
    if len(used) != n_slides:
        raise RuntimeError(f"asked for {n_slides} slides, the deck holds {len(used)}")
    return steps, model, used


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-release", "quorvalen-server"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--picks", choices=("varied", "first"), default="varied")
    args = parser.parse_args()
    varied = args.picks == "varied"
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        proc, base, log_path = start_server(args.binary, fake, root)
        try:
            layout_ids = template_layouts()
            run_case(base, fake, log_path, 3, "pdf", layout_ids)  # warm-up: browser, templates, caches
            print(f"load average {os.getloadavg()[0]:.2f}")
            for n in (10, 50):
                rows = [run_case(base, fake, log_path, n, "pdf", layout_ids, seed, varied) for seed in range(args.rounds)]
                best = min(rows, key=lambda row: row[0]["total"])
                steps, model, used = best
                without_export = steps["total"] - steps["export"]
                own = without_export - model
                counts = {name: used.count(name) for name in layout_ids if name in used}
                print(f"\n{n} slides (best of {args.rounds}, medians of total: "
                      f"{statistics.median(r[0]['total'] for r in rows):.1f} ms)")
                print(f"  layouts: {len(counts)} of {len(layout_ids)} used: "
                      + ", ".join(f"{name} x{c}" for name, c in counts.items()))
                print(f"  with PDF export        {steps['total']:8.1f} ms")
                print(f"  without export         {without_export:8.1f} ms")
                print(f"  fake model's own time  {model:8.1f} ms on the critical path (a yardstick, not a peer)")
                print(f"  server's overhead      {own:8.1f} ms without export  ({own / model:.2f}x the model's time)")
                for name, ms in steps.items():
                    if name != "total":
                        print(f"    {name:8s} {ms:8.1f} ms  {100 * ms / steps['total']:5.1f}% of the run, "
                              f"{100 * ms / without_export if name != 'export' else 0:5.1f}% without export")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
