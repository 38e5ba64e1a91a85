"""Imported by the FastAPI peers before uvicorn accepts: turns Nagle's algorithm off on every
accepted connection, as asyncio does on the connections of a listening socket it made itself.

With --workers, uvicorn's parent makes the listening socket with protocol number 0 (asyncio's
own carry IPPROTO_TCP, from getaddrinfo), and asyncio sets TCP_NODELAY on an accepted
connection only when that number is IPPROTO_TCP. uvicorn writes a response's head and body in
two sends, so every keep-alive answer then waits for the client's delayed ACK: 44 ms a request
on one connection here (22 requests a second), about 1,300 a second at 64 connections whatever
the app does. With this module: 1,271 a second on one connection, 6,125 at 64. One process
started without --workers is not affected.
"""
import socket

from uvicorn.protocols.http.h11_impl import H11Protocol

_connection_made = H11Protocol.connection_made


def _connection_made_without_nagle(self, transport):
    sock = transport.get_extra_info("socket")
    if sock is not None and sock.family in (socket.AF_INET, socket.AF_INET6):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    _connection_made(self, transport)


H11Protocol.connection_made = _connection_made_without_nagle
