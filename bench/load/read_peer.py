"""The peer of the read table (run_read_table.sh): one FastAPI app answering every route of that
table with the checks and answer bytes of the server, built from the other peers rather than a
copy of them:

- GET /api/v1/auth/status and /verify (cookie and API key): auth_peer.py;
- the deck list and one deck's page: list_peer.py, whose owner check here also takes an API key
  (auth_peer's check: the key's row on every request, Argon2 once per process, last_used_at
  written and committed on every request), as the server's routes do;
- the template list, GET /api/v1/ppt/template/all: the rows of template_v2 read and their
  layouts and assets parsed, as a FastAPI app over these rows would do it;
- a static file under /static: Starlette's static files over the server's own static folder.

    LIST_PEER_DB=<app_data>/fastapi.db LIST_PEER_CONFIG=<userConfig.json> READ_PEER_STATIC=<static folder> \\
        python3 -m uvicorn --app-dir bench/load read_peer:app --workers 4 --port N
"""
import json
import os
import urllib.parse
from typing import Optional

import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse
from fastapi.staticfiles import StaticFiles

import auth_peer
import list_peer


def owner_by_cookie_or_key(request):
    if request.cookies.get(list_peer.COOKIE):
        return list_peer.cookie_owner(request)
    user = auth_peer.api_key_user(request)
    return user[0] if user else None


# list_peer's routes look their owner up through this name at each request.
list_peer.cookie_owner = list_peer.current_user
list_peer.current_user = owner_by_cookie_or_key

app = FastAPI()
app.include_router(auth_peer.app.router)


def first_text(value):
    # What the server counts as a thumbnail: a text that is not blank, trimmed.
    if isinstance(value, str) and value.strip():
        return value.strip()
    return None


def thumbnail(assets):
    if not isinstance(assets, dict):
        return None
    if first_text(assets.get("thumbnail")):
        return first_text(assets.get("thumbnail"))
    urls = assets.get("slide_image_urls")
    for url in urls if isinstance(urls, list) else []:
        if first_text(url):
            return first_text(url)
    return None


def layout_count(layouts):
    if isinstance(layouts, list):
        return len(layouts)
    if isinstance(layouts, dict) and isinstance(layouts.get("layouts"), list):
        return len(layouts["layouts"])
    return 0


@app.get("/api/v1/ppt/template/all")
def all_templates(request: Request, page: int = 1, page_size: int = 20, default: Optional[bool] = None):
    if list_peer.current_user(request) is None:
        return JSONResponse({"detail": "Unauthorized"}, status_code=401)
    where, args = ("WHERE is_default = ? ", (int(default),)) if default is not None else ("", ())
    rows = list_peer.connection().execute(
        "SELECT id, name, description, is_default, created_at, updated_at, layouts, assets FROM template_v2 "
        f"{where}ORDER BY created_at DESC", args).fetchall()
    origin = f"{request.url.scheme}://{request.headers.get('host', '')}"
    items, total = [], 0
    for row in rows:
        count = layout_count(list_peer.loads(row[6]))
        if count == 0:
            continue
        if (page - 1) * page_size <= total < page * page_size:
            items.append({"id": row[0], "name": row[1], "description": row[2], "layout_count": count,
                          "thumbnail": thumbnail(list_peer.loads(row[7])),
                          "preview_url": origin + "/template-preview?" + urllib.parse.urlencode({"templateV2Id": row[0]}),
                          "is_default": bool(row[3]), "created_at": list_peer.iso(row[4]),
                          "updated_at": list_peer.iso(row[5])})
        total += 1
    return auth_peer.body({"items": items, "total": total, "page": page, "page_size": page_size})


app.include_router(list_peer.app.router)
app.mount("/static", StaticFiles(directory=os.environ["READ_PEER_STATIC"]), name="static")
