"""The peer of the sign-in benchmark: GET /api/v1/auth/status and GET /api/v1/auth/verify as a
FastAPI app on the same SQLite file as the server under test, with the same checks and the same
answer bytes (run_auth_load.sh compares them before the runs):

- status: whether any user exists (one SELECT), and the cookie's user when a cookie is sent;
- verify by session cookie: the HS256 token with the server's signing key, audience, expiry,
  then the user row (active, same auth_version), the deck-list peer's check (list_peer.py);
- verify by API key ("Authorization: Bearer sk-quorvalen-<id>.<secret>"): the key's row read
  on every request (revocation and expiry decided on it), the secret checked with Argon2 once
  per process and remembered against the row id and stored hash, as the server does, the user
  row, then last_used_at written and committed on every request.

Run by run_auth_load.sh with uvicorn and 4 workers:

    LIST_PEER_DB=<app_data>/fastapi.db LIST_PEER_CONFIG=<userConfig.json> \\
        python3 -m uvicorn --app-dir bench/load auth_peer:app --workers 4 --port N
"""
import datetime
import hmac
import json
import re
import sqlite3
import threading
import uuid

import argon2
import jwt
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response

import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from list_peer import AUDIENCE, COOKIE, DB, SIGNING_KEY, connection, iso

KEY_PREFIX = "sk-quorvalen-"
KEY_ID = re.compile(r"[0-9a-f]{16}")
MIN_SECRET = 32
app = FastAPI()
local = threading.local()
hasher = argon2.PasswordHasher()
verified_keys = {}  # key text -> (row id, secret_hash) the secret was checked against
verified_lock = threading.Lock()


def writer():
    # A writable connection per thread for the last_used_at updates; reads go through the
    # read-only one of list_peer, as the server's reads do.
    if getattr(local, "rw", None) is None:
        local.rw = sqlite3.connect(DB, timeout=30, check_same_thread=False)
    return local.rw


def body(value, status=200):
    # Compact, keys in the server's order, so that both answers can be compared byte for byte.
    return Response(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode(), status_code=status,
                    media_type="application/json")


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


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S.%f")


def api_key_user(request):
    header = request.headers.get("authorization", "")
    scheme, _, text = header.partition(" ")
    if scheme.lower() != "bearer" or not text.startswith(KEY_PREFIX):
        return None
    key_id, dot, secret = text[len(KEY_PREFIX):].partition(".")
    if not dot or not KEY_ID.fullmatch(key_id) or len(secret) < MIN_SECRET:
        return None
    row = connection().execute("SELECT id, user_id, secret_hash, revoked_at, expires_at FROM api_keys WHERE id = ?",
                               (key_id,)).fetchone()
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
    db = writer()
    db.execute("UPDATE api_keys SET last_used_at = ? WHERE id = ?", (now, row[0]))
    db.commit()
    return user


def public_user(row):
    return {"id": str(uuid.UUID(row[0])), "username": row[1], "role": "admin" if row[2] else "user",
            "created_at": iso(row[3]) if row[3] else None}


@app.get("/api/v1/auth/status")
def status(request: Request):
    configured = connection().execute('SELECT 1 FROM "user" LIMIT 1').fetchone() is not None
    user = cookie_user(request) if configured else None
    return body({"configured": configured, "authenticated": user is not None, "username": user[1] if user else None,
                 "user_id": str(uuid.UUID(user[0])) if user else None,
                 "role": ("admin" if user[2] else "user") if user else None})


@app.get("/api/v1/auth/verify")
def verify(request: Request):
    method, user = "jwt", cookie_user(request)
    if user is None:
        method, user = "api_key", api_key_user(request)
    if user is None:
        return JSONResponse({"detail": "Unauthorized"}, status_code=401)
    return body({"authenticated": True, **public_user(user), "method": method})
