"""Helpers for the cloud suites: a server pointed at the fake cloud, signed-in administrators
and users, linking through the device grant, and reads of the mirrored rows."""
import base64
import hashlib
import json
import os
import sys
import uuid

from cryptography.fernet import Fernet

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from auth_support import COOKIE, config, db, insert_user, login, setup_admin  # noqa: E402,F401

LINK = "/api/v1/auth/quorvalen"
TOKEN_LABEL = b"quorvalen-cloud-token-cipher-v1"


def cloud_server(make_server, fake, auth=True, llm="quorvalen", extra=None):
    env = {"QUORVALEN_OAUTH_ISSUER": fake.url, "QUORVALEN_OAUTH_CLIENT_ID": "test-client",
           "QUORVALEN_CLOUD_TIMEOUT_SECONDS": "2"}
    if not auth:
        env["DISABLE_AUTH"] = "true"
    env.update(extra or {})
    server = make_server(env=env)
    cookies = {}
    if auth:
        setup_admin(server)
        cookies = {COOKIE: login(server)[0]}
    if llm:
        r = server.request("PUT", "/api/v1/admin/provider-settings", json={"LLM": llm}, cookies=cookies)
        assert r.status_code == 200, r.text
    return server, cookies


def link(server, cookies):
    r = server.post(LINK + "/device/start", json={}, cookies=cookies)
    assert r.status_code == 200, r.text
    r = server.post(LINK + "/device/poll", json={"device_code": r.json()["device_code"]}, cookies=cookies)
    assert r.status_code == 200, r.text
    return r


def stored_row(server):
    with db(server) as c:
        c.row_factory = None
        return c.execute("SELECT issuer, subject, email, access_token_encrypted, token_expires_at "
                         "FROM quorvalen_cloud_provider WHERE id = 1").fetchone()


def token_cipher(server):
    digest = hashlib.sha256(TOKEN_LABEL + config(server)["AUTH_SECRET_KEY"].encode()).digest()
    return Fernet(base64.urlsafe_b64encode(digest))


def user_cookie(server, name, admin=False):
    insert_user(server, name, "password-" + name, admin=admin)
    return {COOKIE: login(server, name, "password-" + name)[0]}


def presentation_row(server, presentation_id):
    with db(server) as c:
        return c.execute("SELECT owner_id, title, n_slides, generation_mode, version FROM presentations WHERE id = ?",
                         (uuid.UUID(presentation_id).hex,)).fetchone()


def slide_rows(server, presentation_id):
    with db(server) as c:
        return c.execute('SELECT id, owner_id, "index", layout, html_content FROM slides WHERE presentation = ? '
                         'ORDER BY "index"', (uuid.UUID(presentation_id).hex,)).fetchall()


def deck(deck_id, slides, **extra):
    return {"id": deck_id, "title": "Mirrored", "language": "English", "content": "About clouds",
            "slides": slides, **extra}


def json_lines(text):
    return [json.loads(line[6:]) for line in text.splitlines() if line.startswith("data: ")]
