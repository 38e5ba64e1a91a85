"""Sign-in routes and the request gate against the real server, with authentication on."""
import base64
import json
import os
import stat
import time

import argon2
import jwt
import pytest

from auth_support import (AUDIENCE, COOKIE, bearer, config, db, insert_api_key, insert_user, login, setup_admin,
                          signing_key, user_id_of)

SETUP_REQUIRED = {"detail": "Login setup is required", "setup_required": True}


@pytest.fixture
def auth_server(make_server):
    return make_server()


def cookie_attributes(response):
    header = response.headers["set-cookie"]
    name_value, *attrs = [p.strip() for p in header.split(";")]
    return name_value, {a.split("=", 1)[0].lower(): (a.split("=", 1)[1] if "=" in a else True) for a in attrs}


def test_first_setup_login_and_logout(auth_server):
    s = auth_server
    r = s.get("/api/v1/ppt/presentation/all")
    assert (r.status_code, r.json()) == (428, SETUP_REQUIRED)
    assert "access-control-allow-origin" not in r.headers
    assert s.get("/api/v1/auth/status").json()["configured"] is False
    r = s.post("/api/v1/auth/login", json={"username": "admin", "password": "whatever"})
    assert (r.status_code, r.json()) == (428, {"detail": "Login setup is required"})

    assert setup_admin(s).json() == {"configured": True, "authenticated": False, "username": "admin", "role": "admin"}
    again = s.post("/api/v1/auth/setup", json={"username": "other", "password": "password123"})
    assert (again.status_code, again.json()) == (409, {"detail": "Credentials already configured"})

    with db(s) as c:
        (hashed, slot) = c.execute('SELECT hashed_password, admin_slot FROM "user"').fetchone()
    assert hashed.startswith("$argon2id$v=19$m=65536,t=3,p=4$") and slot == "primary"
    assert argon2.PasswordHasher().verify(hashed, "correct horse")
    assert stat.S_IMODE(os.stat(s.env["USER_CONFIG_PATH"]).st_mode) == 0o600
    cfg = config(s)
    assert len(cfg["AUTH_SECRET_KEY"]) == 43 and cfg["AUTH_USERNAME"] == "admin" and cfg["AUTH_PASSWORD_HASH"] == hashed

    token, r = login(s, username="ADMIN")  # names match without regard to case
    body = r.json()
    assert body["configured"] and body["authenticated"] and body["username"] == "admin" and body["role"] == "admin"
    name_value, attrs = cookie_attributes(r)
    assert name_value == f"{COOKIE}={token}"
    assert attrs == {"max-age": "2592000", "path": "/", "httponly": True, "samesite": "Lax"}
    _, secure = login(s, headers={"X-Forwarded-Proto": "HTTPS"})
    assert cookie_attributes(secure)[1].get("secure") is True

    status = s.get("/api/v1/auth/status", cookies={COOKIE: token}).json()
    assert status == {"configured": True, "authenticated": True, "username": "admin", "user_id": body["id"],
                      "role": "admin"}

    out = s.post("/api/v1/auth/logout", cookies={COOKIE: token})
    assert out.json() == {"success": True}
    name_value, attrs = cookie_attributes(out)
    assert name_value in (f"{COOKIE}=", f"{COOKIE}=\"\"") and attrs["max-age"] == "0" and attrs["path"] == "/" and attrs["httponly"]


def test_login_refusals_do_not_tell_users_apart(auth_server):
    s = auth_server
    setup_admin(s)
    wrong = s.post("/api/v1/auth/login", json={"username": "admin", "password": "not the one"})
    unknown = s.post("/api/v1/auth/login", json={"username": "nobody", "password": "not the one"})
    assert (wrong.status_code, wrong.content) == (unknown.status_code, unknown.content) == (401, b'{"detail":"Unauthorized"}')
    assert "set-cookie" not in wrong.headers
    for bad in [{"username": "a b c", "password": "password123"}, {"username": "ab", "password": "password123"},
                {"username": "admin", "password": "short"}, {"username": "admin"}]:
        assert s.post("/api/v1/auth/login", json=bad).status_code == 422, bad
    assert s.post("/api/v1/auth/setup", json={"username": "x" * 129, "password": "password123"}).status_code == 422


def forge(claims, key, alg="HS256"):
    return jwt.encode(claims, key, algorithm=alg) if alg != "none" else jwt.encode(claims, None, algorithm="none")


def test_session_tokens_cross_check_with_pyjwt(auth_server):
    s = auth_server
    setup_admin(s)
    token, r = login(s)
    key = signing_key(s)
    claims = jwt.decode(token, key, algorithms=["HS256"], audience=AUDIENCE)
    assert claims["sub"] == r.json()["id"] and claims["av"] == 1
    assert abs(claims["exp"] - time.time() - 2592000) < 60

    def verify(tok):
        return s.get("/api/v1/auth/verify", cookies={COOKIE: tok})

    good = forge({"sub": claims["sub"], "av": 1, "aud": AUDIENCE, "exp": int(time.time()) + 60}, key)
    assert verify(good).json()["method"] == "jwt"
    refused = {
        "wrong audience": forge({**claims, "aud": "someone-else"}, key),
        "expired": forge({**claims, "exp": int(time.time()) - 5}, key),
        "alg none": forge(claims, None, alg="none"),
        "other key": forge(claims, "x" * 43),
        "old auth_version": forge({**claims, "av": 0}, key),
        "no exp": forge({k: v for k, v in claims.items() if k != "exp"}, key),
        "not a uuid": forge({**claims, "sub": "admin"}, key),
        "garbage": "a.b.c",
    }
    for why, tok in refused.items():
        r = verify(tok)
        assert (r.status_code, r.json()) == (401, {"detail": "Unauthorized"}), why


def test_api_keys_identify_users_but_never_reach_admin_paths(auth_server):
    s = auth_server
    setup_admin(s)
    admin_id = user_id_of(s, "admin")
    key_id, key = insert_api_key(s, admin_id)
    cookie, _ = login(s)

    r = s.get("/api/v1/auth/verify", headers=bearer(key))
    assert r.status_code == 200 and r.json()["method"] == "api_key" and r.json()["id"] == admin_id
    both = s.get("/api/v1/auth/verify", headers=bearer(key), cookies={COOKIE: cookie})
    assert both.json()["method"] == "jwt"
    stale = s.get("/api/v1/auth/verify", headers=bearer(key), cookies={COOKIE: "not-a-token"})
    assert stale.json()["method"] == "api_key"
    with db(s) as c:
        (last_used,) = c.execute("SELECT last_used_at FROM api_keys WHERE id = ?", (key_id,)).fetchone()
    assert last_used

    for method, path in [("GET", "/api/v1/admin/users"), ("POST", "/api/v1/ppt/fonts/upload"),
                         ("GET", "/api/v1/admin/provider-settings"), ("POST", "/api/v1/ppt/ollama/models/pull"),
                         ("GET", "/api/v1/ppt/codex/auth/status")]:
        r = s.request(method, path, headers=bearer(key))
        assert (r.status_code, r.json()) == (403, {"detail": "Admin browser session required"}), path
    assert s.get("/api/v1/ppt/fonts/list", headers=bearer(key)).status_code != 403
    assert s.get("/api/v1/admin/provider-settings", cookies={COOKIE: cookie}).status_code == 200

    for header in ["Bearer", "Bearer ", "Basic " + base64.b64encode(b"admin:correct horse").decode(), key,
                   "Bearer " + key[:-1], "Bearer " + key.upper(), "Bearer sk-quorvalen-zzzz.zzzz"]:
        r = s.get("/api/v1/async-tasks/status/x", headers={"Authorization": header})
        assert (r.status_code, r.json()) == (401, {"detail": "Unauthorized"}), header


@pytest.mark.parametrize("change", [
    "UPDATE api_keys SET revoked_at = '2020-01-01 00:00:00.000000'",
    "UPDATE api_keys SET expires_at = '2020-01-01 00:00:00.000000'",
    'UPDATE "user" SET is_active = 0 WHERE is_superuser = 0',
    'DELETE FROM "user" WHERE is_superuser = 0',
])
def test_api_key_changes_apply_on_the_next_request(auth_server, change):
    s = auth_server
    setup_admin(s)
    uid = insert_user(s, "writer", "password123")
    _, key = insert_api_key(s, uid, user_id_of(s, "admin"))
    assert s.get("/api/v1/auth/verify", headers=bearer(key)).status_code == 200  # verified and remembered
    with db(s) as c:
        c.execute(change)
    assert s.get("/api/v1/auth/verify", headers=bearer(key)).status_code == 401


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def test_app_data_access_rules(auth_server):
    s = auth_server
    setup_admin(s)
    admin_id = user_id_of(s, "admin")
    uid = insert_user(s, "writer", "password123")
    other = insert_user(s, "reader", "password123")
    user_cookie = {COOKIE: login(s, "writer", "password123")[0]}
    admin_cookie = {COOKIE: login(s)[0]}
    data = os.path.join(s.root, "app_data")
    write(f"{data}/images/users/{uid}/a.png", b"mine")
    write(f"{data}/images/users/{other}/b.png", b"theirs")
    write(f"{data}/images/loose.png", b"loose")
    write(f"{data}/fonts/Inter.ttf", b"font")
    write(f"{data}/templates/t1/static/x.png", b"tpl")
    write(os.path.join(s.root, "outside.txt"), b"secret")
    os.symlink(os.path.join(s.root, "outside.txt"), f"{data}/images/users/{uid}/out.png")
    os.symlink(f"{data}/images/users/{other}/b.png", f"{data}/images/users/{uid}/peek.png")
    os.symlink(os.path.join(s.root, "outside.txt"), f"{data}/fonts/out.ttf")

    assert s.get(f"/app_data/images/users/{uid}/a.png", cookies=user_cookie).content == b"mine"
    assert s.get("/app_data/fonts/Inter.ttf").content == b"font"
    assert s.get("/app_data/templates/t1/static/x.png").content == b"tpl"
    assert s.get("/app_data/images/loose.png", cookies=admin_cookie).content == b"loose"
    assert s.get(f"/app_data/images/users/{uid}/a.png").status_code == 401
    assert s.get(f"/app_data/fonts/..%2f..%2fimages/users/{other}/b.png").status_code == 401
    not_found = {"detail": "Asset not found"}
    for path, cookies in [
        (f"/app_data/images/users/{other}/b.png", user_cookie),
        (f"/app_data/images/users/{other}/b.png", admin_cookie),
        ("/app_data/images/loose.png", user_cookie),
        (f"/app_data/images/users/{uid}", user_cookie),
        ("/app_data/mem0/x", admin_cookie),
        (f"/app_data/images/users/{uid}/%252e%252e/{other}/b.png", user_cookie),
        (f"/app_data/images/users/{uid}/out.png", user_cookie),
        (f"/app_data/images/users/{uid}/peek.png", user_cookie),
        (f"/app_data/fonts/%2e%2e/images/users/{other}/b.png", user_cookie),
    ]:
        r = s.get(path, cookies=cookies)
        assert (r.status_code, r.json()) == (404, not_found), path
    # A link out of a shared root is not served either (the mount's confinement).
    assert s.get("/app_data/fonts/out.ttf").status_code == 404
    assert b"secret" not in s.get("/app_data/fonts/out.ttf").content

    def verify(uri, cookies):
        return s.get("/api/v1/auth/verify", headers={"x-original-uri": uri}, cookies=cookies)

    assert verify(f"/app_data/images/users/{uid}/a.png", user_cookie).status_code == 200
    for uri in [f"/app_data/images/users/{other}/b.png", "/app_data/exports/a.pdf", "/etc/passwd",
                f"/app_data/images/users/{uid}/peek.png"]:
        r = verify(uri, user_cookie)
        assert (r.status_code, r.json()) == (403, {"detail": "Asset access denied"}), uri
    assert verify("/app_data/exports/a.pdf", admin_cookie).status_code == 200
    assert admin_id


def test_docs_need_a_session_and_public_paths_do_not(auth_server):
    s = auth_server
    setup_admin(s)
    cookie = {COOKIE: login(s)[0]}
    assert s.get("/openapi.json").status_code == 401
    assert s.get("/openapi.json", cookies=cookie).status_code == 200
    assert s.request("OPTIONS", "/api/v1/admin/users", headers={
        "Origin": "http://front.example", "Access-Control-Request-Method": "GET"}).status_code == 200
    assert s.get("/static/icons/placeholder.svg").status_code == 200
