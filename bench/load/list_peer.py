"""The peer of the deck-list benchmark: GET /api/v1/ppt/presentation/all and one deck's page,
GET /api/v1/ppt/presentation/{id}, as a FastAPI app on the same SQLite file as the server
under test, with the same session-cookie check (HS256 token with the server's signing key,
audience, expiry, then the user row: active, same auth_version), the same API-key check
(api_key_user: the key's row read on every request, the Argon2 check once per process, the user
row, last_used_at written when the stored one is over a minute old) and the same answer bytes. Run by run_list_load.sh with uvicorn and 4 workers:

    LIST_PEER_DB=<app_data>/fastapi.db LIST_PEER_CONFIG=<userConfig.json> \\
        python3 -m uvicorn --app-dir bench/load list_peer:app --workers 4 --port N
"""
import datetime
import hmac
import json
import os
import re
import sqlite3
import threading
import uuid

import argon2
import jwt
import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response

DB = os.environ["LIST_PEER_DB"]
AUDIENCE = "quorvalen:auth"
COOKIE = "quorvalen_session"
KEY_PREFIX = "sk-quorvalen-"
KEY_ID = re.compile(r"[0-9a-f]{16}")
MIN_SECRET = 32
USE_RECORD_INTERVAL = datetime.timedelta(seconds=60)
app = FastAPI()
local = threading.local()
hasher = argon2.PasswordHasher()
verified_keys = {}  # key text -> (row id, secret_hash) the secret was checked against
verified_lock = threading.Lock()


def connection():
    # One read-only connection per thread, kept: FastAPI runs plain handlers on a thread pool.
    if getattr(local, "db", None) is None:
        local.db = sqlite3.connect(f"file:{DB}?mode=ro", uri=True, check_same_thread=False)
    return local.db


def signing_key():
    with open(os.environ["LIST_PEER_CONFIG"]) as f:
        return json.load(f)["AUTH_SECRET_KEY"]


SIGNING_KEY = signing_key()


def user_row(user_id):
    return connection().execute('SELECT id, username, is_superuser, created_at, is_active, auth_version FROM "user" '
                                "WHERE id = ?", (user_id,)).fetchone()


def cookie_user(request):
    token = request.cookies.get(COOKIE)
    if not token:
        return None
    try:
        claims = jwt.decode(token, SIGNING_KEY, algorithms=["HS256"], audience=AUDIENCE,
                            options={"require": ["exp", "sub"]})
        user_id = uuid.UUID(claims["sub"]).hex
    except (jwt.PyJWTError, ValueError, KeyError):
        return None
    row = user_row(user_id)
    if not row or not row[4] or row[5] != claims.get("av"):
        return None
    return row


def writer():
    # A writable connection per thread for the last_used_at updates; reads go through the
    # read-only one, as the server's reads do.
    if getattr(local, "rw", None) is None:
        local.rw = sqlite3.connect(DB, timeout=30, check_same_thread=False)
    return local.rw


def now_text(delta=datetime.timedelta()):
    return (datetime.datetime.now(datetime.timezone.utc) + delta).strftime("%Y-%m-%d %H:%M:%S.%f")


def api_key_user(request):
    header = request.headers.get("authorization", "")
    scheme, _, text = header.partition(" ")
    if scheme.lower() != "bearer" or not text.startswith(KEY_PREFIX):
        return None
    key_id, dot, secret = text[len(KEY_PREFIX):].partition(".")
    if not dot or not KEY_ID.fullmatch(key_id) or len(secret) < MIN_SECRET:
        return None
    row = connection().execute("SELECT id, user_id, secret_hash, revoked_at, expires_at, last_used_at FROM api_keys "
                               "WHERE id = ?", (key_id,)).fetchone()
    now = now_text()
    if not row or not hmac.compare_digest(row[0], key_id) or row[3] is not None or not row[4] > now:
        return None
    # Checked under the lock: requests that arrive together with a key not yet checked wait for
    # the one Argon2 check instead of each running their own (64 MiB apiece).
    with verified_lock:
        if verified_keys.get(text) != (row[0], row[2]):
            try:
                hasher.verify(row[2], secret)
            except argon2.exceptions.VerificationError:
                return None
            verified_keys[text] = (row[0], row[2])
    user = user_row(row[1])
    if not user or not user[4]:
        return None
    # The use is written when the stored one is more than a minute old, as the server does.
    if row[5] is None or row[5] <= now_text(-USE_RECORD_INTERVAL) or row[5] > now:
        db = writer()
        db.execute("UPDATE api_keys SET last_used_at = ? WHERE id = ?", (now, row[0]))
        db.commit()
    return user


def current_user(request):
    # The cookie first, then an API key, as the server's gate.
    user = cookie_user(request) or api_key_user(request)
    return user[0] if user else None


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
