"""The administration routes with a signed-in administrator: API keys, users and their folders."""
import os

import pytest

from auth_support import COOKIE, login, setup_admin

ADMIN = "/api/v1/admin"


@pytest.fixture
def admin(make_server):
    s = make_server(env={"DISABLE_AUTH": None})
    setup_admin(s)
    cookie, _ = login(s)
    s.cookies = {COOKIE: cookie}
    return s


def call(s, method, path, **kw):
    return s.request(method, path, cookies=s.cookies, **kw)


def test_api_key_life(admin):
    user = call(admin, "POST", ADMIN + "/users", json={"username": "worker", "password": "long enough pw"}).json()
    r = call(admin, "POST", ADMIN + "/api-keys", json={"user_id": user["id"], "label": "ci"})
    assert r.status_code == 201, r.text
    key = r.json()
    bearer = {"Authorization": "Bearer " + key["token"]}
    assert admin.get("/api/v1/async-tasks", headers=bearer).status_code == 200
    assert admin.get(ADMIN + "/users", headers=bearer).status_code == 403
    r = call(admin, "GET", f"{ADMIN}/api-keys/{key['id']}/token")
    assert r.status_code == 200 and r.json() == {"id": key["id"], "token": key["token"]}
    assert r.headers["Cache-Control"] == "no-store" and r.headers["Pragma"] == "no-cache"
    assert [k["id"] for k in call(admin, "GET", ADMIN + "/api-keys").json()] == [key["id"]]
    first = call(admin, "POST", f"{ADMIN}/api-keys/{key['id']}/revoke").json()
    assert first["revoked_at"]
    assert call(admin, "POST", f"{ADMIN}/api-keys/{key['id']}/revoke").json()["revoked_at"] == first["revoked_at"]
    assert admin.get("/api/v1/async-tasks", headers=bearer).status_code == 401
    r = call(admin, "GET", f"{ADMIN}/api-keys/{key['id']}/token")
    assert r.status_code == 410 and r.json() == {"detail": "API key has been revoked"}
    r = call(admin, "POST", ADMIN + "/api-keys", json={"user_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})
    assert r.status_code == 404 and r.json() == {"detail": "Active user not found"}


def test_users_create_reset_and_delete_with_folders(admin, tmp_path):
    r = call(admin, "POST", ADMIN + "/users", json={"username": "Carol", "password": "long enough pw"})
    assert r.status_code == 201, r.text
    carol = r.json()
    assert carol["role"] == "user"
    r = call(admin, "POST", ADMIN + "/users", json={"username": "cAROL", "password": "long enough pw"})
    assert r.status_code == 409 and r.json() == {"detail": "Username already exists"}

    old_cookie, _ = login(admin, "Carol", "long enough pw")
    r = call(admin, "PUT", f"{ADMIN}/users/{carol['id']}/password", json={"password": "another long pw"})
    assert r.status_code == 200
    assert admin.get("/api/v1/async-tasks", cookies={COOKIE: old_cookie}).status_code == 401

    app_data = admin.env["APP_DATA_DIRECTORY"]
    images = os.path.join(app_data, "images", "users", carol["id"])
    temp = os.path.join(admin.env["TEMP_DIRECTORY"], carol["id"])
    shared_uploads = os.path.join(app_data, "shared_temp", carol["id"])
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "keep.txt").write_text("x")
    exports_users = os.path.join(app_data, "exports", "users")
    os.makedirs(images)
    os.makedirs(temp)
    os.makedirs(os.path.join(shared_uploads, "upload"))
    os.makedirs(exports_users, exist_ok=True)
    os.symlink(outside, os.path.join(exports_users, carol["id"]))
    r = call(admin, "DELETE", f"{ADMIN}/users/{carol['id']}")
    assert r.status_code == 204 and r.content == b""
    assert not os.path.exists(images) and not os.path.exists(temp) and not os.path.exists(shared_uploads)
    assert (outside / "keep.txt").exists()
    assert carol["id"] not in [u["id"] for u in call(admin, "GET", ADMIN + "/users").json()]
    assert call(admin, "DELETE", f"{ADMIN}/users/{carol['id']}").status_code == 404
    assert call(admin, "DELETE", f"{ADMIN}/users/not-a-uuid").status_code == 422


def test_administrators_cannot_be_reset_or_deleted(admin):
    me = next(u for u in call(admin, "GET", ADMIN + "/users").json() if u["role"] == "admin")
    r = call(admin, "DELETE", f"{ADMIN}/users/{me['id']}")
    assert r.status_code == 403 and r.json() == {"detail": "The primary administrator account cannot be deleted"}
    r = call(admin, "PUT", f"{ADMIN}/users/{me['id']}/password", json={"password": "another long pw"})
    assert r.status_code == 403


def test_provider_settings_need_the_administrator(admin):
    assert call(admin, "GET", ADMIN + "/provider-settings").status_code == 200
    assert admin.get(ADMIN + "/provider-settings").status_code == 401


def test_users_see_only_their_own_tasks_and_subscriptions(make_server):
    s = make_server(env={"DISABLE_AUTH": None, "WEBHOOK_ALLOW_PRIVATE_ADDRESSES": "true"})
    setup_admin(s)
    admin_cookie, _ = login(s)
    admin_cookies = {COOKIE: admin_cookie}
    for name in ("ann", "bob"):
        r = s.request("POST", ADMIN + "/users", cookies=admin_cookies, json={"username": name, "password": "long enough pw"})
        assert r.status_code == 201, r.text
    ann = {COOKIE: login(s, "ann", "long enough pw")[0]}
    bob = {COOKIE: login(s, "bob", "long enough pw")[0]}

    # A task row of ann's, written as an earlier process would have left it.
    from auth_support import db, user_id_of
    with db(s) as c:
        c.execute("INSERT INTO async_tasks (id, owner_id, type, status, message, error, data, payload, created_at, updated_at)"
                  " VALUES ('task-ann', ?, 'presentation.generate', 'completed', 'done', NULL, '{}', NULL,"
                  " '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000')",
                  (user_id_of(s, "ann").replace("-", ""),))
    assert s.get("/api/v1/async-tasks/status/task-ann", cookies=ann).status_code == 200
    for cookies in (bob, admin_cookies):  # the administrator is no exception
        r = s.get("/api/v1/async-tasks/status/task-ann", cookies=cookies)
        assert r.status_code == 404 and r.json() == {"detail": "No async task found"}
        assert s.get("/api/v1/async-tasks", cookies=cookies).json() == []
    assert [t["id"] for t in s.get("/api/v1/async-tasks", cookies=ann).json()] == ["task-ann"]

    r = s.post("/api/v1/webhook/subscribe", cookies=ann,
               json={"url": "http://127.0.0.1:9/hook", "event": "presentation.generation.completed"})
    assert r.status_code == 201, r.text
    hook_id = r.json()["id"]
    r = s.request("DELETE", "/api/v1/webhook/unsubscribe", cookies=bob, json={"id": hook_id})
    assert r.status_code == 404
    assert s.request("DELETE", "/api/v1/webhook/unsubscribe", cookies=ann, json={"id": hook_id}).status_code == 204
