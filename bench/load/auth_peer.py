"""The peer of the sign-in benchmark: GET /api/v1/auth/status and GET /api/v1/auth/verify as a
FastAPI app on the same SQLite file as the server under test, with the same checks and the same
answer bytes (run_auth_load.sh compares them before the runs):

- status: whether any user exists (one SELECT), and the cookie's user when a cookie is sent;
- verify by session cookie: the HS256 token with the server's signing key, audience, expiry,
  then the user row (active, same auth_version), the deck-list peer's check (list_peer.py);
- verify by API key ("Authorization: Bearer sk-quorvalen-<id>.<secret>"): the key's row read
  on every request (revocation and expiry decided on it), the secret checked with Argon2 once
  per process and remembered against the row id and stored hash, as the server does, the user
  row, then last_used_at written and committed when the stored one is over a minute old (the
  checks of list_peer.py).

Run by run_auth_load.sh with uvicorn and 4 workers:

    LIST_PEER_DB=<app_data>/fastapi.db LIST_PEER_CONFIG=<userConfig.json> \\
        python3 -m uvicorn --app-dir bench/load auth_peer:app --workers 4 --port N
"""
import json
import uuid

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, Response

import uvicorn_nodelay  # noqa: F401  (before the first connection is accepted)
from list_peer import api_key_user, connection, cookie_user, iso

app = FastAPI()


def body(value, status=200):
    # Compact, keys in the server's order, so that both answers can be compared byte for byte.
    return Response(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode(), status_code=status,
                    media_type="application/json")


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
