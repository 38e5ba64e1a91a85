"""Helpers for the sign-in suites: accounts and API keys written straight into the server's
SQLite database with independent peers (argon2-cffi hashes, cryptography's Fernet), so the
server is checked against what other implementations produce."""
import base64
import datetime
import hashlib
import json
import os
import secrets
import sqlite3
import uuid

import argon2
from cryptography.fernet import Fernet

KEY_PREFIX = "sk-quorvalen-"
COOKIE = "quorvalen_session"
AUDIENCE = "quorvalen:auth"


def db(server):
    return sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db"))


def config(server):
    with open(server.env["USER_CONFIG_PATH"]) as f:
        return json.load(f)


def signing_key(server):
    return config(server)["AUTH_SECRET_KEY"]


def sql_time(delta_days=0.0):
    t = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=delta_days)
    return t.strftime("%Y-%m-%d %H:%M:%S.%f")


def setup_admin(server, username="admin", password="correct horse"):
    r = server.post("/api/v1/auth/setup", json={"username": username, "password": password})
    assert r.status_code == 200, r.text
    return r


def login(server, username="admin", password="correct horse", **kw):
    r = server.post("/api/v1/auth/login", json={"username": username, "password": password}, **kw)
    assert r.status_code == 200, r.text
    return r.cookies[COOKIE], r


def user_id_of(server, username):
    with db(server) as c:
        (hexid,) = c.execute('SELECT id FROM "user" WHERE username = ?', (username,)).fetchone()
    return str(uuid.UUID(hexid))


def insert_user(server, username, password, admin=False):
    uid = uuid.uuid4()
    with db(server) as c:
        c.execute('INSERT INTO "user" (id, username, hashed_password, is_active, is_superuser, is_verified, '
                  'created_at, auth_version) VALUES (?, ?, ?, 1, ?, 1, ?, 1)',
                  (uid.hex, username, argon2.PasswordHasher().hash(password), 1 if admin else 0, sql_time()))
    return str(uid)


def api_key_cipher(server):
    digest = hashlib.sha256(signing_key(server).encode()).digest()
    return Fernet(base64.urlsafe_b64encode(digest))


def insert_api_key(server, user_id, creator_id=None, days=90):
    key_id = secrets.token_hex(8)
    secret = base64.urlsafe_b64encode(secrets.token_bytes(40)).rstrip(b"=").decode()
    text = KEY_PREFIX + key_id + "." + secret
    with db(server) as c:
        c.execute('INSERT INTO api_keys (id, secret_hash, token_encrypted, user_id, created_by_id, label, '
                  'created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
                  (key_id, argon2.PasswordHasher().hash(secret), api_key_cipher(server).encrypt(text.encode()).decode(),
                   uuid.UUID(user_id).hex, uuid.UUID(creator_id or user_id).hex, "test", sql_time(), sql_time(days)))
    return key_id, text


def bearer(text):
    return {"Authorization": "Bearer " + text}
