#!/usr/bin/python3
"""A stand-in model server on 127.0.0.1 whose pulls never finish, for holding event streams open.

    slow_model_pull.py PORT [--interval 1.0] [--max-seconds 3600]

GET /api/tags answers an empty model list; POST /api/pull answers a stream of progress lines,
one per interval, until the client leaves (or --max-seconds pass, then "success").
"""
import argparse
import asyncio
import json
import time


async def serve(reader, writer, args):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        request_line = head.split(b"\r\n", 1)[0].decode()
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length:
            await reader.readexactly(length)
        method, path = request_line.split(" ")[:2]
        if method == "GET" and path == "/api/tags":
            body = json.dumps({"models": []}).encode()
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        elif method == "POST" and path == "/api/pull":
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n")
            deadline = time.monotonic() + args.max_seconds
            completed = 0
            while time.monotonic() < deadline:
                completed += 1
                line = {"status": "pulling", "total": 1 << 30, "completed": completed}
                writer.write(json.dumps(line).encode() + b"\n")
                await writer.drain()
                await asyncio.sleep(args.interval)
            writer.write(b'{"status": "success"}\n')
        else:
            writer.write(b"HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
        await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--max-seconds", type=float, default=3600)
    args = parser.parse_args()
    server = await asyncio.start_server(lambda r, w: serve(r, w, args), "127.0.0.1", args.port, backlog=4096)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
