"""Generation through a signed-in ChatGPT account (LLM=codex) over HTTP, against fakes of the
ChatGPT backend and of the vendor's token endpoint: a stored token close to its expiry is renewed
once before the first model call, every call carries the renewed token and account id, the
renewed tokens are saved, and a backend that refuses the token asks the user to sign in again."""
import json
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from chatgpt_auth_server import FakeAuthServer, access_token  # noqa: E402
from chatgpt_backend import FakeChatGptBackend  # noqa: E402

GENERATE = "/api/v1/ppt/presentation/generate"


def signed_in_server(make_server, auth, backend, expires_in_ms):
    server = make_server(env={"DISABLE_AUTH": "true", "DISABLE_IMAGE_GENERATION": "true",
                              "EXPORT_PACKAGE_ROOT": "/nonexistent/runner",
                              "QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL": auth.url,
                              "QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL": backend.url}, start=False)
    os.makedirs(os.path.dirname(server.env["USER_CONFIG_PATH"]), exist_ok=True)
    with open(server.env["USER_CONFIG_PATH"], "w") as f:
        json.dump({"LLM": "codex", "CODEX_ACCESS_TOKEN": access_token("acct-old"), "CODEX_REFRESH_TOKEN": "refresh-0",
                   "CODEX_TOKEN_EXPIRES": str(int(time.time() * 1000) + expires_in_ms),
                   "CODEX_ACCOUNT_ID": "acct-old"}, f)
    return server.start()


def read_config(server):
    with open(server.env["USER_CONFIG_PATH"]) as f:
        return json.load(f)


def stored_slides(server):
    with sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db")) as c:
        return [json.loads(r[0]) for r in c.execute('SELECT content FROM slides ORDER BY "index"')]


def test_a_token_near_its_expiry_is_renewed_once_and_the_deck_is_generated(make_server):
    with FakeAuthServer() as auth, FakeChatGptBackend() as backend:
        server = signed_in_server(make_server, auth, backend, expires_in_ms=20_000)
        before = int(time.time() * 1000)
        r = server.post(GENERATE, json={"content": "Tide pools of the Atlantic", "n_slides": 2}, timeout=180)
        assert r.status_code == 500, r.text  # every slide stored; only the export's runner is missing

        slides = stored_slides(server)
        assert len(slides) == 2 and all(s.get("__speaker_note__") for s in slides), slides
        # One renewal, with the stored refresh token, before the first model call.
        assert [f["form"]["grant_type"] for f in auth.forms] == ["refresh_token"]
        assert auth.forms[0]["form"]["refresh_token"] == "refresh-0"
        calls = backend.requests
        assert len(calls) >= 4, "outline, layout picks and one content call per slide"
        for call in calls:
            assert call["path"] == "/codex/responses"
            assert call["headers"]["authorization"] == "Bearer " + auth.access
            assert call["headers"]["chatgpt-account-id"] == "acct-42"
            assert call["headers"]["originator"] == "codex_cli_rs"
            assert call["body"]["stream"] is True and call["body"]["store"] is False
        assert calls[0]["body"]["text"]["format"]["type"] == "json_schema"
        assert "Generation Settings (authoritative):" in json.dumps(calls[0]["body"]["input"])

        config = read_config(server)
        assert config["CODEX_ACCESS_TOKEN"] == auth.access and config["CODEX_REFRESH_TOKEN"] == "refresh-1"
        assert config["CODEX_ACCOUNT_ID"] == "acct-42"
        assert int(config["CODEX_TOKEN_EXPIRES"]) >= before + 3_600_000 - 60_000
        assert auth.access not in server.output() and "refresh-1" not in server.output()

        # The renewed token is good for an hour: the next deck needs no renewal.
        server.post(GENERATE, json={"content": "Salt marshes", "n_slides": 1}, timeout=180)
        assert len(auth.forms) == 1 and len(stored_slides(server)) == 3


def test_a_refused_token_asks_for_a_new_sign_in_and_stores_nothing(make_server):
    with FakeAuthServer() as auth, FakeChatGptBackend() as backend:
        server = signed_in_server(make_server, auth, backend, expires_in_ms=3_600_000)
        backend.refuse_next(401)
        r = server.post(GENERATE, json={"content": "Tide pools", "n_slides": 2}, timeout=180)
        assert r.status_code == 401, r.text
        assert r.json()["detail"].startswith("CHATGPT_AUTH_REQUIRED:")
        assert r.headers["X-Quorvalen-Auth-Action"] == "codex-reauth"
        assert auth.forms == [], "a token far from its expiry is used as stored"
        assert len(backend.requests) == 1 and stored_slides(server) == []
