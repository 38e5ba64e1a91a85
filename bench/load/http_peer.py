"""The peer of the HTTP-layer benchmark: the same static file and the same plain JSON answer as
bench_server, from FastAPI (Starlette's static files) under uvicorn. Run by run_load.sh with 4
workers:

    HTTP_PEER_STATIC=<folder> python3 -m uvicorn --app-dir bench/load http_peer:app --workers 4 --port N

/api/ping answers on the event loop (an async handler), as bench_server answers it on the I/O
thread; /api/ping-pool answers from the thread pool (a plain handler), as bench_server's
worker-pool route does.
"""
import os

import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from fastapi import FastAPI
from fastapi.staticfiles import StaticFiles

app = FastAPI()


@app.get("/api/ping")
async def ping():
    return {"status": "ok"}


@app.get("/api/ping-pool")
def ping_pool():
    return {"status": "ok"}


app.mount("/static", StaticFiles(directory=os.environ["HTTP_PEER_STATIC"]), name="static")
