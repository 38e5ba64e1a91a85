"""Memory of the shared export runner and its browser over many exports in a row.

    python3 bench/export/runner_memory_bench.py [--binary build-bench/quorvalen-server]
                                                [--exports 1000] [--pptx-every 4] [--every 100]
                                                [--peer-runner DIR] [--runner DIR]
                                                [--setting NAME=VALUE ...]

Starts the fake model of the tests and the server (one long-lived runner, one browser, a
context per task), generates eight 10-slide decks of the default template whose layouts the
fake picks in turn (every kind of element: pictures, icons, charts, tables, infographics) and
writes one Smart deck beside them (utility classes, a picture and a chart script, so that page
scripts and the chart library run too). Then it exports them through
POST /api/v1/ppt/presentation/{id}/export one after another, the decks in turn, every
`--pptx-every`-th export as PPTX (the 3rd, 7th, 11th ...: the 10th and every hundredth are
PDFs, so that the first and the last figure follow the same kind of task) and the others as PDF,
and reads the proportional memory (PSS, /proc/<pid>/smaps_rollup) of the runner's process tree
(the Node runner and every Chromium process under it) half a second after the 10th export, at
checkpoints, and after the last, split into anonymous, file-backed and shared-memory parts, per
process kind (node, the browser, its renderers, zygotes, GPU and utility processes). The
server's own PSS is printed beside it.

Its peer is the tree itself at the 10th export: the goal is the last figure within 20 MiB of it.
`--peer-runner DIR` adds a second server from the same binary whose runner is the copy in DIR
(an earlier tree's runners/export with its packages), exporting the same kind of decks in the
same run, one export on each in turn (the order swapped every export), so that both see the
same machine. The file-backed part of PSS divides the Chromium and Node binaries' pages among
every process on the machine that maps them, so it moves with whatever else runs there; the
anonymous part is the runner's own.
`--setting NAME=VALUE` is a setting of the measured server (and so of its runner), not of the peer.
"""
import argparse
import os
import signal
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))
sys.path.insert(0, HERE)

from generation_bench import FakeModelServer, start_server  # noqa: E402
from shared_runner_bench import generate_decks, tree  # noqa: E402

ROOT = "relative h-[720px] w-[1280px] overflow-hidden"
SMART_SLIDES = [
    f'<section class="{ROOT} flex flex-col items-center justify-center gap-6 bg-[#0F766E]" data-slide-type="title">'
    '<h1 class="text-6xl font-bold text-white">Memory over many exports</h1>'
    '<p class="text-2xl text-teal-100">A Smart deck beside the template decks</p></section>',
    f'<section class="{ROOT} grid grid-cols-2 gap-8 bg-[#F8FAFC] p-16" data-slide-type="content">'
    '<div class="rounded-2xl bg-[#FDE68A] p-8"><h3 class="text-3xl font-semibold">A card</h3>'
    '<p class="text-xl text-slate-700">Words in a card, wrapped over lines of text.</p></div>'
    '<img src="{picture}" alt="" class="h-[300px] w-[480px] rounded-lg object-cover"></section>',
    f'<section class="{ROOT} flex flex-col gap-6 bg-white p-16" data-slide-type="content">'
    '<h2 class="text-4xl font-semibold">Revenue by quarter</h2>'
    '<canvas id="chart-a1b2c3" width="900" height="420" class="h-[420px] w-[900px]"></canvas>'
    "<script>(function () { new Chart(document.querySelector('#chart-a1b2c3'), { type: 'bar', data: "
    "{ labels: ['Q1', 'Q2', 'Q3', 'Q4'], datasets: [{ label: 'Revenue', data: [12, 19, 15, 24], "
    "backgroundColor: '#DC2626' }] }, options: { responsive: false, animation: false, plugins: "
    "{ legend: { display: false } } } }); })();</script></section>",
]


def smart_deck(root, picture):
    deck = uuid.uuid4()
    with sqlite3.connect(os.path.join(root, "app_data", "fastapi.db")) as c:
        c.execute("INSERT INTO presentations (id, version, content, n_slides, language, title, created_at, updated_at, "
                  "generation_mode) VALUES (?, 'v2-standard', 'Smart', ?, '', 'Smart', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', 'smart')", (deck.hex, len(SMART_SLIDES)))
        for i, html in enumerate(SMART_SLIDES):
            c.execute('INSERT INTO slides (id, presentation, layout_group, layout, "index", content, html_content, '
                      "speaker_note) VALUES (?, ?, 'smart-html', 'smart-html', ?, '{}', ?, '')",
                      (uuid.uuid4().hex, deck.hex, i, html.replace("{picture}", picture)))
    return str(deck)


FIELDS = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")


def rollup(pid):
    """The PSS fields of /proc/<pid>/smaps_rollup, in MiB (empty for a process gone)."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name = line.split(":", 1)[0]
                if name in FIELDS:
                    out[name] = int(line.split()[1]) / 1024
    except OSError:
        pass
    return out


def process_kind(pid, runner):
    """node, browser, or the Chromium helper's --type (renderer, zygote, gpu-process, utility)."""
    if pid == runner:
        return "node"
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # Chromium's helpers rewrite their command line into one string: split on spaces too.
            words = f.read().replace(b"\0", b" ").split()
    except OSError:
        return "gone"
    for w in words:
        if w.startswith(b"--type="):
            return w[len(b"--type="):].decode(errors="replace")
    return "browser"


def runner_pid(server_pid, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for pid in tree(server_pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"runner.mjs" in f.read():
                        return pid
            except OSError:
                pass
        time.sleep(0.1)
    raise RuntimeError("no shared runner under the server")


def sample(server_pid, runner):
    """The runner tree's PSS by process kind and field, with 'runner tree', 'chromium' and 'server'."""
    kinds = {}
    procs = tree(runner)
    for pid in procs:
        k = process_kind(pid, runner)
        if k == "gone":
            continue
        entry = kinds.setdefault(k, {"count": 0, **{f: 0.0 for f in FIELDS}})
        entry["count"] += 1
        for f, v in rollup(pid).items():
            entry[f] += v
    total = {f: sum(e[f] for e in kinds.values()) for f in FIELDS}
    chromium = {f: sum(e[f] for k, e in kinds.items() if k != "node") for f in FIELDS}
    return {"kinds": kinds, "runner tree": total, "chromium": chromium, "server": rollup(server_pid),
            "processes": len(procs)}


def line(s):
    t, kinds = s["runner tree"], s["kinds"]
    parts = ", ".join(f"{k} x{e['count']} {e['Pss']:.1f} ({e['Pss_Anon']:.1f} anon)" for k, e in sorted(kinds.items()))
    return (f"runner tree PSS {t['Pss']:6.1f} MiB (anon {t['Pss_Anon']:6.1f}, file {t['Pss_File']:6.1f}, "
            f"shmem {t['Pss_Shmem']:4.1f}; {s['processes']} processes: {parts}); "
            f"server PSS {s['server'].get('Pss', 0):5.1f} (anon {s['server'].get('Pss_Anon', 0):5.1f})")


class Side:
    """One server, its decks and its runner, exporting one deck at a time."""

    def __init__(self, name, binary, fake, root, env):
        self.name = name
        self.proc, self.base, _ = start_server(binary, fake, root, env)
        self.figures, self.failures, self.times = {}, [], []
        try:
            self.decks = generate_decks(self.base, fake)
            page = requests.get(f"{self.base}/api/v1/ppt/presentation/{self.decks[0]}", timeout=30).text
            # Any picture the first deck shows serves the Smart deck too.
            start = page.find("/static/")
            self.decks.append(smart_deck(root, page[start:page.find('"', start)] if start >= 0 else ""))
            self.runner = runner_pid(self.proc.pid)
        except BaseException:
            self.stop()
            raise

    def export(self, k, export_as):
        started = time.perf_counter()
        r = requests.post(f"{self.base}/api/v1/ppt/presentation/{self.decks[k % len(self.decks)]}/export",
                          json={"export_as": export_as}, timeout=600)
        if not r.ok:
            # Counted and shown, not hidden: the memory figures go on with the next export.
            self.failures.append(k)
            print(f"{self.name}: export {k} ({export_as}) failed: HTTP {r.status_code} {r.text[:300]}", flush=True)
            return
        self.times.append(time.perf_counter() - started)
        os.remove(r.json()["path"])

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


def difference(side, first, last):
    a, b = side.figures[first], side.figures[last]
    kinds = ", ".join(f"{k} {b['kinds'][k]['Pss'] - a['kinds'].get(k, {}).get('Pss', 0):+.1f} "
                      f"({b['kinds'][k]['Pss_Anon'] - a['kinds'].get(k, {}).get('Pss_Anon', 0):+.1f} anon)"
                      for k in sorted(b["kinds"]))
    d = {f: b["runner tree"][f] - a["runner tree"][f] for f in FIELDS}
    return (f"{side.name}: runner tree after {last} exports {b['runner tree']['Pss']:.1f} MiB, after {first} "
            f"{a['runner tree']['Pss']:.1f}: PSS {d['Pss']:+.1f} MiB (anon {d['Pss_Anon']:+.1f}, file {d['Pss_File']:+.1f}, "
            f"shmem {d['Pss_Shmem']:+.1f}); by kind: {kinds}; server PSS {b['server'].get('Pss', 0) - a['server'].get('Pss', 0):+.1f} "
            f"(anon {b['server'].get('Pss_Anon', 0) - a['server'].get('Pss_Anon', 0):+.1f}); "
            f"median export {statistics.median(side.times) * 1000:.0f} ms; failures {len(side.failures)} {side.failures[:20]}")


def main():
    # A bench stopped by SIGTERM still stops its servers (and so their runners and browsers).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-bench", "quorvalen-server"))
    parser.add_argument("--exports", type=int, default=1000)
    parser.add_argument("--pptx-every", type=int, default=4)
    parser.add_argument("--every", type=int, default=100, help="checkpoint interval")
    parser.add_argument("--runner", help="a runner folder to use instead of the binary's own (EXPORT_PACKAGE_ROOT)")
    parser.add_argument("--peer-runner", help="a runner folder for a second server side by side (the runner before a change)")
    parser.add_argument("--setting", action="append", default=[], metavar="NAME=VALUE",
                        help="a setting of the measured server, e.g. QUORVALEN_RUNNER_TASKS_PER_BROWSER=50")
    args = parser.parse_args()
    checkpoints = sorted({10, args.exports, *range(args.every, args.exports + 1, args.every)})
    print(f"load average at the start {os.getloadavg()[0]:.1f}")
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        env = dict(kv.split("=", 1) for kv in args.setting)
        if args.runner:
            env["EXPORT_PACKAGE_ROOT"] = os.path.abspath(args.runner)
        sides = []
        try:
            os.makedirs(os.path.join(root, "this"))
            sides.append(Side("this", args.binary, fake, os.path.join(root, "this"), env))
            if args.peer_runner:
                os.makedirs(os.path.join(root, "peer"))
                sides.append(Side("peer", args.binary, fake, os.path.join(root, "peer"),
                                  {"EXPORT_PACKAGE_ROOT": os.path.abspath(args.peer_runner)}))
            started = time.perf_counter()
            for k in range(1, args.exports + 1):
                pptx = args.pptx_every and k % args.pptx_every == args.pptx_every - 1
                for side in (sides if k % 2 else sides[::-1]):
                    side.export(k, "pptx" if pptx else "pdf")
                if k in checkpoints:
                    time.sleep(0.5)  # the task's context closes after its answer
                    for side in sides:
                        side.figures[k] = sample(side.proc.pid, side.runner)
                        print(f"{side.name} after {k:5d} exports ({time.perf_counter() - started:6.0f} s): "
                              f"{line(side.figures[k])}", flush=True)
        finally:
            for side in sides:
                side.stop()
    for side in sides:
        print(difference(side, 10, args.exports))
    print(f"load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
