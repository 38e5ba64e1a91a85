"""How long a user waits for the slides of the step-by-step road against the one-request road.

    python3 bench/interactive/slide_stream_speed_bench.py [--binary build-release/quorvalen-server]
                                                          [--slides 8] [--latency-ms 1500] [--rounds 3]

Starts the fake model of the tests with a delay of `--latency-ms` before every answer (a slow
model, as users meet it) and the server. A deck of `--slides` slides is created, outlined and
prepared with the delay off; then, with the delay on, its slide stream is read as the front end
reads it (GET /presentation/stream/{id}), timing the first slide chunk and the "complete" event.
The peer is the one-request road in the same run and with the same model: POST
/presentation/generate with the same slide count, whose content calls run side by side. Its
whole time (outline, layout picks, content, export) is what the issue compared; its content
step alone (from the server's step-time log line) is the like-for-like figure. Each figure is
the median of `--rounds`.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import requests

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "bench", "generation"))

from generation_bench import FakeModelServer, start_server, step_times  # noqa: E402
from slide_stream_memory_bench import prepared_deck  # noqa: E402


def stream_times(base, deck_id):
    """Seconds to the first slide chunk and to the "complete" event."""
    started = time.perf_counter()
    first = None
    buffer = b""
    with requests.get(base + "/api/v1/ppt/presentation/stream/" + deck_id, stream=True, timeout=600) as r:
        r.raise_for_status()
        for part in r.iter_content(chunk_size=None):
            buffer += part
            # The opening chunk is the first frame; the first slide's chunk is the second.
            if first is None and buffer.count(b'"type": "chunk"') >= 2:
                first = time.perf_counter() - started
            if b'"type": "complete"' in buffer:
                return first, time.perf_counter() - started
            if b'"type": "error"' in buffer:
                raise RuntimeError(buffer[-500:])
    raise RuntimeError("stream did not complete")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build-release", "quorvalen-server"))
    parser.add_argument("--slides", type=int, default=8)
    parser.add_argument("--latency-ms", type=int, default=1500)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with FakeModelServer() as fake, tempfile.TemporaryDirectory() as root:
        proc, base, log_path = start_server(args.binary, fake, root)
        try:
            firsts, streams, whole, content = [], [], [], []
            for _ in range(args.rounds):
                fake.configure(0)
                deck_id = prepared_deck(base, args.slides)
                fake.configure(args.latency_ms)
                first, total = stream_times(base, deck_id)
                firsts.append(first)
                streams.append(total)
                started = time.perf_counter()
                r = requests.post(base + "/api/v1/ppt/presentation/generate",
                                  json={"content": "Cities", "n_slides": args.slides, "export_as": "pdf"}, timeout=600)
                r.raise_for_status()
                whole.append(time.perf_counter() - started)
                content.append(step_times(log_path, r.json()["presentation_id"])["content"] / 1000.0)
            med = statistics.median
            print(f"{args.slides} slides, {args.latency_ms} ms per model call, median of {args.rounds}:")
            print(f"  slide stream: first slide {med(firsts):.2f} s, complete {med(streams):.2f} s")
            print(f"  one-request road: whole {med(whole):.2f} s, its content step {med(content):.2f} s")
            print(f"  slide stream / one-request road: {med(streams) / med(whole):.2f}x whole, "
                  f"{med(streams) / med(content):.2f}x content step; load average {os.getloadavg()[0]:.1f}")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
