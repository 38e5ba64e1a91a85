"""The peer of the deck-list benchmark: GET /api/v1/ppt/presentation/all and one deck's page,
GET /api/v1/ppt/presentation/{id}, as a FastAPI app on the same SQLite file as the server under test, with the same session-cookie check (HS256 token with
the server's signing key, audience, expiry, then the user row: active, same auth_version) and
the same answer bytes. Run by run_list_load.sh with uvicorn and 4 workers:

    LIST_PEER_DB=<app_data>/fastapi.db LIST_PEER_CONFIG=<userConfig.json> \\
        python3 -m uvicorn --app-dir bench/load list_peer:app --workers 4 --port N
"""
import datetime
import json
import os
import sqlite3
import threading
import uuid

import jwt
import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response

DB = os.environ["LIST_PEER_DB"]
AUDIENCE = "quorvalen:auth"
COOKIE = "quorvalen_session"
app = FastAPI()
local = threading.local()


def connection():
    # One read-only connection per thread, kept: FastAPI runs plain handlers on a thread pool.
    if getattr(local, "db", None) is None:
        local.db = sqlite3.connect(f"file:{DB}?mode=ro", uri=True, check_same_thread=False)
    return local.db


def signing_key():
    with open(os.environ["LIST_PEER_CONFIG"]) as f:
        return json.load(f)["AUTH_SECRET_KEY"]


SIGNING_KEY = signing_key()


def current_user(request):
    token = request.cookies.get(COOKIE)
    if not token:
        return None
    try:
        claims = jwt.decode(token, SIGNING_KEY, algorithms=["HS256"], audience=AUDIENCE,
                            options={"require": ["exp", "sub"]})
        user_id = uuid.UUID(claims["sub"])
    except (jwt.PyJWTError, ValueError, KeyError):
        return None
    row = connection().execute('SELECT id, is_active, auth_version FROM "user" WHERE id = ?', (user_id.hex,)).fetchone()
    if not row or not row[1] or row[2] != claims.get("av"):
        return None
    return row[0]


def iso(text):
    # Stored as "YYYY-MM-DD HH:MM:SS.ffffff" (UTC); shown as ISO 8601 with "Z", the fraction only
    # when it is not zero.
    t = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")
    return t.strftime("%Y-%m-%dT%H:%M:%S") + (f".{t.microsecond:06d}" if t.microsecond else "") + "Z"


def loads(text):
    return None if text is None else json.loads(text)


def hyphenated(hex_id):
    return str(uuid.UUID(hex_id))


DECK_COLUMNS = ('id, version, content, n_slides, language, title, created_at, updated_at, tone, verbosity, fonts, '
                'theme, generation_mode, community_design_ids')
SLIDE_COLUMNS = 'id, presentation, layout_group, layout, "index", content, html_content, speaker_note, properties, ui'


def deck_json(row, slides):
    mode = row[12] or "standard"
    return {"id": hyphenated(row[0]), "version": row[1] or None, "content": row[2], "n_slides": row[3],
            "language": row[4], "title": row[5], "created_at": iso(row[6]), "updated_at": iso(row[7]),
            "tone": row[8], "verbosity": row[9], "slides": slides, "fonts": loads(row[10]), "theme": loads(row[11]),
            "generation_mode": mode, "type": "smart" if mode == "smart" else "standard",
            "community_design_ids": loads(row[13])}


def slide_json(row):
    return {"id": hyphenated(row[0]), "presentation": hyphenated(row[1]), "layout_group": row[2], "layout": row[3],
            "index": row[4], "content": loads(row[5]), "html_content": row[6], "speaker_note": row[7],
            "properties": loads(row[8]), "ui": loads(row[9])}


@app.get("/api/v1/ppt/presentation/all")
def all_presentations(request: Request, include_slides: bool = True):
    owner = current_user(request)
    if owner is None:
        return JSONResponse({"detail": "Unauthorized"}, status_code=401)
    db = connection()
    decks = db.execute(f"SELECT {DECK_COLUMNS} FROM presentations WHERE owner_id = ? "
                       "ORDER BY created_at DESC, id", (owner,)).fetchall()
    out = []
    if not include_slides:
        out = [deck_json(d, []) for d in decks]
    else:
        first = {}
        for s in db.execute(f'SELECT {SLIDE_COLUMNS} FROM slides WHERE owner_id = ? AND "index" = 0 ORDER BY id',
                            (owner,)):
            first.setdefault(s[1], []).append(s)
        for d in decks:
            for s in first.get(d[0], []):
                out.append(deck_json(d, [slide_json(s)]))
    body = json.dumps(out, separators=(",", ":"), ensure_ascii=False)
    return Response(body.encode(), media_type="application/json")


@app.get("/api/v1/ppt/presentation/{deck_id}")
def one_presentation(request: Request, deck_id: str):
    owner = current_user(request)
    if owner is None:
        return JSONResponse({"detail": "Unauthorized"}, status_code=401)
    try:
        key = uuid.UUID(deck_id).hex
    except ValueError:
        return JSONResponse({"detail": "Input should be a valid UUID"}, status_code=422)
    db = connection()
    deck = db.execute(f"SELECT {DECK_COLUMNS} FROM presentations WHERE id = ? AND owner_id = ?", (key, owner)).fetchone()
    if deck is None:
        return JSONResponse({"detail": "Presentation not found"}, status_code=404)
    slides = [slide_json(s) for s in db.execute(
        f'SELECT {SLIDE_COLUMNS} FROM slides WHERE presentation = ? AND owner_id = ? ORDER BY "index", id', (key, owner))]
    body = json.dumps(deck_json(deck, slides), separators=(",", ":"), ensure_ascii=False)
    return Response(body.encode(), media_type="application/json")
