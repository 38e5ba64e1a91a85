#!/usr/bin/python3
"""Opens N event streams to the bench server and holds them until killed."""
import socket
import sys
import time

host, port, count = "127.0.0.1", int(sys.argv[1]), int(sys.argv[2])
socks = []
for _ in range(count):
    s = socket.create_connection((host, port))
    s.sendall(b"GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n")
    socks.append(s)
opened = 0
for s in socks:
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    if data.startswith(b"HTTP/1.1 200"):
        opened += 1
print(f"{opened} streams open", flush=True)
while True:
    time.sleep(60)
