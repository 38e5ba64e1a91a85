#!/usr/bin/python3
"""Opens N event streams to a server on 127.0.0.1 and holds them, reading what they send.

    open_streams.py PORT COUNT [--method GET] [--path /api/events] [--header 'Name: value']...

Prints "<n> streams open" once every answer's head has come, then keeps reading. On SIGTERM or
SIGINT it closes every stream and prints "<n> streams ended early" (streams the server closed
while they were held) before it exits; it exits by itself after --max-seconds (default one hour).
"""
import argparse
import asyncio
import signal
import sys


async def open_one(args, ended):
    reader, writer = await asyncio.open_connection("127.0.0.1", args.port)
    head = f"{args.method} {args.path} HTTP/1.1\r\nHost: bench\r\nContent-Length: 0\r\n"
    head += "".join(h + "\r\n" for h in args.header) + "\r\n"
    writer.write(head.encode())
    await writer.drain()
    status = await reader.readuntil(b"\r\n\r\n")
    ok = status.startswith(b"HTTP/1.1 200")

    async def hold():
        try:
            while await reader.read(65536):
                pass
            ended.append(1)  # the server closed the stream
        except (asyncio.CancelledError, ConnectionError):
            pass

    return ok, writer, asyncio.ensure_future(hold())


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("count", type=int)
    parser.add_argument("--method", default="GET")
    parser.add_argument("--path", default="/api/events")
    parser.add_argument("--header", action="append", default=[])
    parser.add_argument("--max-seconds", type=float, default=3600)
    args = parser.parse_args()

    ended = []
    streams = []
    for _ in range(args.count):
        streams.append(await open_one(args, ended))
    print(f"{sum(ok for ok, _, _ in streams)} streams open", flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), args.max_seconds)
    except asyncio.TimeoutError:
        pass
    early = len(ended)
    for _, writer, task in streams:
        task.cancel()
        writer.close()
    print(f"{early} streams ended early", flush=True)


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
