#!/usr/bin/python3
"""Holds N Smart deck streams open at once against a running server, for DURATION seconds.

    smart_streams.py PORT DB_PATH [--streams 100] [--duration 20]

Writes enough 3-slide Smart decks into the server's SQLite file, then opens one
stream per deck (GET /api/v1/ppt/presentation/stream/{id}), starting a new one whenever one
ends, so that N are in flight until the time is up. Prints "<n> streams open" once the first N
answered, and at the end one JSON line: streams started and completed, streams that ended
without their "complete" event, slides received, and the mean seconds per stream.
"""
import argparse
import asyncio
import json
import sqlite3
import time
import uuid


def insert_decks(db_path, count):
    ids = [uuid.uuid4() for _ in range(count)]
    with sqlite3.connect(db_path, timeout=30) as c:
        c.executemany("INSERT INTO presentations (id, version, content, n_slides, language, created_at, updated_at, "
                      "generation_mode) VALUES (?, 'v2-standard', 'Bees', 3, '', '2026-01-01 00:00:00.000000', "
                      "'2026-01-01 00:00:00.000000', 'smart')", [(i.hex,) for i in ids])
    return [str(i) for i in ids]


async def one_stream(port, deck_id, totals, opened):
    started = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(f"GET /api/v1/ppt/presentation/stream/{deck_id} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    opened()
    body = b""
    while True:
        piece = await reader.read(65536)
        if not piece:
            break
        body += piece
    writer.close()
    text = body.decode("utf-8", "replace")
    totals["slides"] += text.count('"type": "slide_html"')
    if head.startswith(b"HTTP/1.1 200") and '"type": "complete"' in text:
        totals["completed"] += 1
    else:
        totals["incomplete"] += 1
    totals["seconds"] += time.monotonic() - started


async def run(args, deck_ids):
    totals = {"started": 0, "completed": 0, "incomplete": 0, "slides": 0, "seconds": 0.0}
    opened_count = 0

    def opened():
        nonlocal opened_count
        opened_count += 1
        if opened_count == args.streams:
            print(f"{args.streams} streams open", flush=True)

    deadline = time.monotonic() + args.duration
    pending = iter(deck_ids)

    async def slot():
        while time.monotonic() < deadline:
            deck_id = next(pending, None)
            if deck_id is None:
                return
            totals["started"] += 1
            await one_stream(args.port, deck_id, totals, opened)

    await asyncio.gather(*(slot() for _ in range(args.streams)))
    totals["mean_stream_seconds"] = round(totals.pop("seconds") / max(1, totals["started"]), 2)
    print(json.dumps(totals), flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("db_path")
    p.add_argument("--streams", type=int, default=100)
    p.add_argument("--duration", type=float, default=20)
    args = p.parse_args()
    # A stream lasts a few seconds: enough decks for every slot to start a new one many times.
    deck_ids = insert_decks(args.db_path, args.streams * (int(args.duration) + 2))
    asyncio.run(run(args, deck_ids))


if __name__ == "__main__":
    main()
