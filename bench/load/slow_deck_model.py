#!/usr/bin/python3
"""A stand-in chat-completions model on 127.0.0.1 that writes a 3-slide Smart deck slowly.

    slow_deck_model.py PORT [--piece-chars 4] [--piece-delay-ms 5]

POST /v1/chat/completions with "stream": true answers the deck in the Smart delimiter format as
server-sent chunks of PIECE_CHARS characters, one every PIECE_DELAY_MS, then the finish chunk,
the usage and [DONE]; without "stream" it answers the whole deck at once. GET /v1/models lists
one model, "fake-model". One asyncio loop serves every connection, so a hundred streams at once
cost the stand-in little.
"""
import argparse
import asyncio
import json
import time

CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"
FACTS = ("Worker bees forage within a few kilometres of the hive and share what they find with a dance that "
         "tells the others the direction and the distance of the flowers. ")


def slide(position):
    kind = "title" if position == 0 else "content"
    body = FACTS * (1 if position == 0 else 5)
    return (f'<section data-slide-type="{kind}" class="{CANVAS} bg-white"><div class="flex h-full flex-col gap-6 '
            f'p-16"><h2 class="text-4xl font-bold text-slate-900">Bees, part {position + 1}</h2>'
            f'<p class="text-lg text-slate-700">{body}</p></div></section>')


DECK = "<!-- PRESENTATION_TITLE: Bees -->\n" + "".join(
    f"<!-- SLIDE_START -->\n{slide(i)}\n<!-- SLIDE_END -->\n" for i in range(3))


def chunk(delta, finish_reason=None):
    return {"id": "chatcmpl-bench", "object": "chat.completion.chunk", "created": int(time.time()),
            "model": "fake-model", "choices": [{"index": 0, "delta": delta, "finish_reason": finish_reason}]}


def usage():
    return {"prompt_tokens": 1000, "completion_tokens": len(DECK) // 4, "total_tokens": 1000 + len(DECK) // 4}


async def serve(reader, writer, args):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        method, path = head.split(b"\r\n", 1)[0].decode().split(" ")[:2]
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        body = json.loads(await reader.readexactly(length)) if length else {}
        if method == "GET" and path.rstrip("/").endswith("/models"):
            data = json.dumps({"object": "list", "data": [{"id": "fake-model", "object": "model"}]}).encode()
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         b"Content-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
        elif method == "POST" and path.endswith("/chat/completions") and body.get("stream"):
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n")
            for at in range(0, len(DECK), args.piece_chars):
                writer.write(b"data: " + json.dumps(chunk({"content": DECK[at:at + args.piece_chars]})).encode() + b"\n\n")
                await writer.drain()
                await asyncio.sleep(args.piece_delay_ms / 1000.0)
            done = chunk({}, "stop")
            tail = {"id": "chatcmpl-bench", "object": "chat.completion.chunk", "created": int(time.time()),
                    "model": "fake-model", "choices": [], "usage": usage()}
            writer.write(b"data: " + json.dumps(done).encode() + b"\n\ndata: " + json.dumps(tail).encode() +
                         b"\n\ndata: [DONE]\n\n")
        elif method == "POST" and path.endswith("/chat/completions"):
            data = json.dumps({"id": "chatcmpl-bench", "object": "chat.completion", "created": int(time.time()),
                               "model": "fake-model", "usage": usage(),
                               "choices": [{"index": 0, "finish_reason": "stop",
                                            "message": {"role": "assistant", "content": DECK}}]}).encode()
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         b"Content-Length: " + str(len(data)).encode() + b"\r\n\r\n" + data)
        else:
            writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--piece-chars", type=int, default=4)
    parser.add_argument("--piece-delay-ms", type=float, default=5)
    args = parser.parse_args()
    server = await asyncio.start_server(lambda r, w: serve(r, w, args), "127.0.0.1", args.port, backlog=1024)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
