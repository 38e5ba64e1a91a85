"""The ChatGPT sign-in over HTTP against a fake token endpoint: initiate, the browser's
redirect to the loopback listener on port 1455, polling, the pasted code, refresh, the stored
status and sign-out. The listener's port must be free when a test starts and ends."""
import base64
import hashlib
import json
import os
import socket
import sys
import time
import urllib.parse

import pytest
import requests

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from chatgpt_auth_server import FakeAuthServer, access_token, token  # noqa: E402

BASE = "/api/v1/ppt/codex/auth"
CALLBACK = "http://127.0.0.1:1455/auth/callback"


def port_1455_free():
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", 1455))
            s.listen(1)
            return True
        except OSError:
            return False


def wait_port_free(seconds=3):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if port_1455_free():
            return True
        time.sleep(0.05)
    return False


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


def query_of(url):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))


def read_config(server):
    with open(server.env["USER_CONFIG_PATH"]) as f:
        return json.load(f)


@pytest.fixture
def auth():
    with FakeAuthServer() as fake:
        yield fake


@pytest.fixture
def signin(make_server, auth):
    assert port_1455_free(), "port 1455 is held by another program"
    server = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL": auth.url,
                              "CODEX_OAUTH_TIMEOUT_SECONDS": "30"})
    yield server
    server.stop()
    assert wait_port_free(), "the listener kept port 1455"


def test_browser_redirect_signs_in_and_stores_the_tokens(signin, auth):
    r = signin.post(BASE + "/initiate")
    assert r.status_code == 200, r.text
    body = r.json()
    assert body["instructions"] == ("Open the URL in your browser and complete the OpenAI login. "
                                    "The callback will be captured automatically.")
    params = query_of(body["url"])
    assert body["url"].startswith(auth.url + "/oauth/authorize?")
    assert params["redirect_uri"] == "http://localhost:1455/auth/callback"
    assert params["code_challenge_method"] == "S256"
    assert signin.get(BASE + "/status/" + body["session_id"]).json()["status"] == "pending"

    # A redirect with a wrong state shows the mismatch page and captures nothing.
    wrong = requests.get(CALLBACK, params={"code": "bad-code", "state": "not-the-state"}, timeout=10)
    assert wrong.status_code == 200 and "Almost there" in wrong.text
    assert signin.get(BASE + "/status/" + body["session_id"]).json()["status"] == "pending"

    page = requests.get(CALLBACK, params={"code": "the-code-123", "state": params["state"]}, timeout=10)
    assert page.status_code == 200 and "You’re all set" in page.text
    assert page.headers["Content-Type"] == "text/html; charset=utf-8"
    assert wait_port_free(), "the listener did not free its port after one use"

    r = signin.get(BASE + "/status/" + body["session_id"])
    assert r.status_code == 200, r.text
    status = r.json()
    assert status["status"] == "success"
    assert (status["account_id"], status["username"], status["email"], status["is_pro"]) == \
        ("acct-42", "Ada Lovelace", "ada@example.test", True)

    (sent,) = auth.forms
    assert sent["path"] == "/oauth/token"
    assert sent["form"]["grant_type"] == "authorization_code"
    assert sent["form"]["code"] == "the-code-123"
    assert s256(sent["form"]["code_verifier"]) == params["code_challenge"]
    assert sent["form"]["redirect_uri"] == params["redirect_uri"]

    config = read_config(signin)
    assert config["CODEX_ACCESS_TOKEN"] == auth.access
    assert config["CODEX_REFRESH_TOKEN"] == "refresh-1"
    assert int(config["CODEX_TOKEN_EXPIRES"]) > int(time.time() * 1000) + 3500 * 1000
    assert config["CODEX_ACCOUNT_ID"] == "acct-42"

    again = signin.get(BASE + "/status/" + body["session_id"])
    assert (again.status_code, again.json()) == (404, {"detail": "Session not found or already consumed"})
    stored = signin.get(BASE + "/status").json()
    assert stored["status"] == "authenticated" and stored["account_id"] == "acct-42"
    assert stored["username"] == "Ada Lovelace"

    log = signin.output()
    for secret in ("the-code-123", "bad-code", auth.access, "refresh-1", sent["form"]["code_verifier"]):
        assert secret not in log


def test_second_sign_in_while_one_runs_offers_the_paste_and_checks_its_state(signin, auth):
    first = signin.post(BASE + "/initiate").json()
    second = signin.post(BASE + "/initiate").json()
    assert second["instructions"].endswith("Port 1455 could not be bound — paste the redirect URL or code into /exchange.")
    assert signin.get(BASE + "/status/" + second["session_id"]).json()["status"] == "pending"

    state = query_of(second["url"])["state"]
    r = signin.post(BASE + "/exchange", json={"session_id": second["session_id"], "code": "abc#wrong"})
    assert (r.status_code, r.json()) == (400, {"detail": "State mismatch — possible CSRF"})
    r = signin.post(BASE + "/exchange", json={"session_id": second["session_id"], "code": "   "})
    assert (r.status_code, r.json()) == (400, {"detail": "Could not extract authorization code from input"})
    assert auth.forms == []

    pasted = f"http://localhost:1455/auth/callback?code=pasted-code&state={state}"
    r = signin.post(BASE + "/exchange", json={"session_id": second["session_id"], "code": pasted})
    assert r.status_code == 200, r.text
    assert r.json() == {"account_id": "acct-42", "username": "Ada Lovelace", "email": "ada@example.test", "is_pro": True}
    assert auth.forms[0]["form"]["code"] == "pasted-code"
    assert s256(auth.forms[0]["form"]["code_verifier"]) == query_of(second["url"])["code_challenge"]
    r = signin.post(BASE + "/exchange", json={"session_id": second["session_id"], "code": pasted})
    assert r.status_code == 404

    # The first sign-in still holds the port; exchanging its session closes its listener.
    assert not port_1455_free()
    auth.answer = (400, {"error": "invalid_grant"})
    r = signin.post(BASE + "/exchange", json={"session_id": first["session_id"], "code": "stale"})
    assert (r.status_code, r.json()["detail"]) == (502, 'Token exchange failed: HTTP 400: {"error": "invalid_grant"}')
    assert wait_port_free()


@pytest.mark.parametrize("answer, detail", [
    ({"access_token": "at-secret", "expires_in": 60, "id_token": "x"},
     "Token response missing fields: access_token, expires_in, id_token"),
    ({"access_token": "not-a-jwt", "refresh_token": "rt-secret", "expires_in": 60},
     "Token exchanged but its claims could not be read"),
])
def test_token_answers_that_cannot_be_used_store_nothing(signin, auth, answer, detail):
    auth.answer = (200, answer)
    started = signin.post(BASE + "/initiate").json()
    state = query_of(started["url"])["state"]
    requests.get(CALLBACK, params={"code": "c-1", "state": state}, timeout=10)
    r = signin.get(BASE + "/status/" + started["session_id"])
    assert r.json()["status"] == "failed" and r.json()["detail"] == detail
    assert signin.get(BASE + "/status").json() == {"status": "not_authenticated", "account_id": None, "username": None,
                                                   "email": None, "is_pro": None, "detail": "No access token stored"}
    config_path = signin.env["USER_CONFIG_PATH"]
    assert not os.path.exists(config_path) or not read_config(signin).get("CODEX_ACCESS_TOKEN")
    assert "at-secret" not in signin.output() and "rt-secret" not in signin.output()


def test_an_abandoned_sign_in_frees_the_port_and_its_session_expires(make_server, auth):
    assert port_1455_free()
    server = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL": auth.url,
                              "CODEX_OAUTH_TIMEOUT_SECONDS": "1"})
    started = server.post(BASE + "/initiate").json()
    assert started["instructions"].endswith("captured automatically.")
    assert not port_1455_free()
    assert wait_port_free(5)
    r = server.get(BASE + "/status/" + started["session_id"])
    assert (r.status_code, r.json()) == (404, {"detail": "Sign-in session expired — start the sign-in again"})


def test_refresh_status_and_sign_out(signin, auth):
    r = signin.post(BASE + "/refresh")
    assert r.status_code == 401
    assert r.json()["detail"] == "CHATGPT_AUTH_REQUIRED: ChatGPT authentication is required. Please sign in again from Settings."
    assert r.headers["X-Quorvalen-Auth-Action"] == "codex-reauth"

    started = signin.post(BASE + "/initiate").json()
    requests.get(CALLBACK, params={"code": "c", "state": query_of(started["url"])["state"]}, timeout=10)
    assert signin.get(BASE + "/status/" + started["session_id"]).json()["status"] == "success"

    auth.access = token({"https://api.openai.com/auth": {"chatgpt_account_id": "acct-42", "chatgpt_plan_type": "free"}})
    r = signin.post(BASE + "/refresh")
    assert r.status_code == 200, r.text
    assert r.json() == {"account_id": "acct-42", "username": None, "email": None, "is_pro": False,
                        "detail": "Token refreshed successfully"}
    assert auth.forms[-1]["form"] == {"grant_type": "refresh_token", "refresh_token": "refresh-1",
                                      "client_id": auth.forms[0]["form"]["client_id"]}
    config = read_config(signin)
    assert config["CODEX_ACCESS_TOKEN"] == auth.access and config["CODEX_REFRESH_TOKEN"] == "refresh-2"

    auth.answer = (401, {"error": "invalid_grant"})
    r = signin.post(BASE + "/refresh")
    assert r.status_code == 401
    assert r.json()["detail"] == "CHATGPT_AUTH_REQUIRED: Your ChatGPT session expired. Please sign in again from Settings."

    r = signin.post(BASE + "/logout")
    assert r.json() == {"detail": "Logged out successfully"}
    assert signin.get(BASE + "/status").json()["status"] == "not_authenticated"
    config = read_config(signin)
    assert not config.get("CODEX_ACCESS_TOKEN") and not config.get("CODEX_REFRESH_TOKEN")
