"""Memory of the server across slide streams: does a long run of streamed slides hold steady?

    python3 bench/interactive/slide_stream_memory_bench.py [--binary build-release/quorvalen-server]
                                                           [--streams 4] [--slides 50]

Starts the fake model of the tests (answers at once, each answer built from the request's
schema and streamed in small random pieces) and the server, prepares one deck of `--slides`
slides (the most a deck may have) and streams it `--streams` times: 4 x 50 = 200 slides, every
slide generated, relayed, its assets filled and the deck's slides replaced at each end. The
server's resident memory is read from /proc after each stream. The peer is the first stream of
the same run: the figure is the memory after the last stream as a ratio of that after the
first (1.00 is steady; a leak of the streamed slides would grow it stream by stream).
"""
import argparse
import os
import sys
import tempfile
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))

from generation_bench import FakeModelServer, start_server  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def prepared_deck(base, slides):
    deck = requests.post(base + "/api/v1/ppt/presentation/create", json={"content": "Cities", "n_slides": slides},
                         timeout=60).json()
    outline = {"slides": [{"content": f"## Part {i + 1}\n\n- one fact"} for i in range(slides)]}
    requests.put(base + "/api/v1/ppt/outlines/" + deck["id"], json=outline, timeout=60).raise_for_status()
    r = requests.post(base + "/api/v1/ppt/presentation/prepare",
                      json={"presentation_id": deck["id"], "outlines": outline["slides"], "layout": "general"},
                      timeout=300)
    r.raise_for_status()
    return deck["id"]


def stream_once(base, deck_id):
    frames, completed, tail = 0, False, b""
    with requests.get(base + "/api/v1/ppt/presentation/stream/" + deck_id, stream=True, timeout=600) as r:
        r.raise_for_status()
        for part in r.iter_content(chunk_size=None):
            window = tail + part
            frames += part.count(b"event: response")
            completed = completed or b'data: {"type": "complete"' in window
            tail = window[-64:]
    if not completed:
        raise RuntimeError("stream did not complete")
    return frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-release", "quorvalen-server"))
    parser.add_argument("--streams", type=int, default=4)
    parser.add_argument("--slides", type=int, default=50)
    args = parser.parse_args()
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        fake.script({"kind": "schema", "split_seed": 3, "split_max": 16, "times": 0})
        # A sanitized build keeps freed memory in quarantine; without it, its RSS tells the same.
        proc, base, _ = start_server(args.binary, fake, root,
                                     {"ASAN_OPTIONS": "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0"})
        try:
            deck_id = prepared_deck(base, args.slides)
            idle = rss_kib(proc.pid)
            after = []
            for n in range(args.streams):
                started = time.time()
                frames = stream_once(base, deck_id)
                time.sleep(1.0)  # the asset tasks' threads have ended
                after.append(rss_kib(proc.pid))
                print(f"stream {n + 1}: {args.slides} slides, {frames} frames, {time.time() - started:.1f} s, "
                      f"RSS {after[-1] / 1024:.1f} MiB", flush=True)
            print(f"idle before streaming: {idle / 1024:.1f} MiB")
            print(f"after {args.streams * args.slides} slides / after the first {args.slides}: "
                  f"{after[-1] / after[0]:.2f}x; load average {os.getloadavg()[0]:.1f}")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
