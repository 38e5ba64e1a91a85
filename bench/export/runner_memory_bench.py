"""Memory of the shared export runner and its browser over many exports in a row.

    python3 bench/export/runner_memory_bench.py [--binary build-bench/quorvalen-server]
                                                [--exports 1000] [--pptx-every 4]

Starts the fake model of the tests and the server (one long-lived runner, one browser, a
context per task), generates eight 10-slide decks of the default template whose layouts the
fake picks in turn (every kind of element: pictures, icons, charts, tables, infographics) and
writes one Smart deck beside them (utility classes, a picture and a chart script, so that page
scripts and the chart library run too). Then it exports them through
POST /api/v1/ppt/presentation/{id}/export one after another, the decks in turn, every
`--pptx-every`-th export as PPTX and the others as PDF, and reads the proportional memory (PSS,
/proc/<pid>/smaps_rollup) of the runner's process tree (the Node runner and every Chromium
process under it) half a second after the 10th export, at checkpoints, and after the last. The
server's own PSS is printed beside it. Its peer is the tree itself at the 10th export: the goal
is the last figure within 20 MiB of it. The anonymous part of PSS (Pss_Anon) is printed too:
the file-backed part counts the Chromium and Node binaries' pages shared with every other
process that maps them, so it moves with whatever else runs on the machine.
"""
import argparse
import os
import sqlite3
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


def rollup_mib(pids, field):
    """The sum of one /proc/<pid>/smaps_rollup field over `pids`, in MiB."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024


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
    time.sleep(0.5)  # the task's context closes after its answer
    procs = tree(runner)
    browser = [p for p in procs if p != runner]
    out = {"processes": len(procs)}
    for field in ("Pss", "Pss_Anon"):
        out[field] = {"runner tree": rollup_mib(procs, field), "node": rollup_mib([runner], field),
                      "chromium": rollup_mib(browser, field), "server": rollup_mib([server_pid], field)}
    return out


def line(f):
    return (f"runner tree {f['runner tree']:6.1f} MiB (node {f['node']:5.1f}, chromium {f['chromium']:6.1f}), "
            f"server {f['server']:5.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-bench", "quorvalen-server"))
    parser.add_argument("--exports", type=int, default=1000)
    parser.add_argument("--pptx-every", type=int, default=4)
    parser.add_argument("--every", type=int, default=100, help="checkpoint interval")
    parser.add_argument("--runner", help="a runner folder to use instead of the binary's own (EXPORT_PACKAGE_ROOT)")
    parser.add_argument("--tasks-per-browser", type=int, help="QUORVALEN_RUNNER_TASKS_PER_BROWSER for the run")
    args = parser.parse_args()
    checkpoints = sorted({10, args.exports, *range(args.every, args.exports + 1, args.every)})
    print(f"load average at the start {os.getloadavg()[0]:.1f}")
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        env = {"EXPORT_PACKAGE_ROOT": os.path.abspath(args.runner)} if args.runner else {}
        if args.tasks_per_browser:
            env["QUORVALEN_RUNNER_TASKS_PER_BROWSER"] = str(args.tasks_per_browser)
        proc, base, _ = start_server(args.binary, fake, root, env)
        try:
            decks = generate_decks(base, fake)
            picture = requests.get(f"{base}/api/v1/ppt/presentation/{decks[0]}", timeout=30).text
            # Any picture the first deck shows serves the Smart deck too.
            start = picture.find("/static/")
            smart = smart_deck(root, picture[start:picture.find('"', start)] if start >= 0 else "")
            decks.append(smart)
            runner = runner_pid(proc.pid)
            started = time.perf_counter()
            figures = {}
            failures = []
            for k in range(1, args.exports + 1):
                export_as = "pptx" if args.pptx_every and k % args.pptx_every == 0 else "pdf"
                r = requests.post(f"{base}/api/v1/ppt/presentation/{decks[k % len(decks)]}/export",
                                  json={"export_as": export_as}, timeout=600)
                if not r.ok:
                    # Counted and shown, not hidden: the memory figures go on with the next export.
                    failures.append(k)
                    print(f"export {k} ({export_as}) failed: HTTP {r.status_code} {r.text[:300]}", flush=True)
                else:
                    os.remove(r.json()["path"])
                if k in checkpoints:
                    figures[k] = sample(proc.pid, runner)
                    f = figures[k]
                    print(f"after {k:5d} exports ({time.perf_counter() - started:6.0f} s, {f['processes']} processes): "
                          f"PSS {line(f['Pss'])}; anonymous PSS {line(f['Pss_Anon'])}", flush=True)
        finally:
            proc.terminate()
            proc.wait(timeout=60)
    for field in ("Pss", "Pss_Anon"):
        first, last = figures[10][field], figures[args.exports][field]
        print(f"{field}: runner tree after {args.exports} exports less after 10: "
              f"{last['runner tree'] - first['runner tree']:+.1f} MiB (node {last['node'] - first['node']:+.1f}, "
              f"chromium {last['chromium'] - first['chromium']:+.1f}); server {last['server'] - first['server']:+.1f} MiB")
    print(f"exports that failed: {len(failures)} {failures[:20]}; load average at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
