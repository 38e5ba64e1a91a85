"""The first administrator at start-up, resets from the environment, the hand-over of ownerless
rows, and the protection of a server that runs with authentication switched off."""
import base64
import hashlib
import json
import os
import uuid

import requests

from auth_support import COOKIE, bearer, db, insert_api_key, insert_user, login, user_id_of

ADMIN_ENV = {"AUTH_USERNAME": "boss", "AUTH_PASSWORD": "first password"}


def start_failure(make_server, root, env):
    s = make_server(env=env, root=root, start=False)
    s.start(wait=False)
    assert s.wait_exit() != 0
    return s.output()


def test_environment_administrator_and_restart_without_reset(make_server, tmp_path):
    root = tmp_path / "srv"
    s = make_server(env=ADMIN_ENV, root=root)
    assert s.get("/api/v1/auth/status").json()["configured"] is True
    cookie, _ = login(s, "boss", "first password")
    with db(s) as c:
        before = c.execute('SELECT id, hashed_password, auth_version, admin_slot FROM "user"').fetchall()
    s.stop()
    # A second start with other credentials but no reset changes nothing.
    s = make_server(env={"AUTH_USERNAME": "boss", "AUTH_PASSWORD": "ignored password"}, root=root)
    with db(s) as c:
        assert c.execute('SELECT id, hashed_password, auth_version, admin_slot FROM "user"').fetchall() == before
    assert s.get("/api/v1/auth/verify", cookies={COOKIE: cookie}).status_code == 200


def test_start_up_refusals(make_server, tmp_path):
    assert "AUTH_USERNAME must be at least 3 characters" in start_failure(
        make_server, tmp_path / "a", {"AUTH_USERNAME": "ab", "AUTH_PASSWORD": "long enough"})
    assert "AUTH_PASSWORD must be at least 8 characters" in start_failure(
        make_server, tmp_path / "b", {"AUTH_USERNAME": "boss", "AUTH_PASSWORD": "short12"})

    root = tmp_path / "c"
    make_server(env=ADMIN_ENV, root=root).stop()
    assert "AUTH_PASSWORD must be at least 8 characters" in start_failure(
        make_server, root, {"RESET_AUTH": "true", "AUTH_PASSWORD": "seven77"})
    assert "RESET_AUTH and AUTH_OVERRIDE_FROM_ENV require AUTH_PASSWORD" in start_failure(
        make_server, root, {"AUTH_OVERRIDE_FROM_ENV": " YES "})

    root = tmp_path / "d"
    s = make_server(root=root)
    insert_user(s, "plain", "password123")
    s.stop()
    assert "User accounts exist but no bootstrap administrator is configured" in start_failure(make_server, root, {})


def test_reset_voids_sessions_and_every_api_key(make_server, tmp_path):
    root = tmp_path / "srv"
    s = make_server(env=ADMIN_ENV, root=root)
    admin_id = user_id_of(s, "boss")
    uid = insert_user(s, "writer", "password123")
    insert_api_key(s, uid, admin_id)
    _, admin_key = insert_api_key(s, admin_id)
    admin_cookie, _ = login(s, "boss", "first password")
    user_cookie, _ = login(s, "writer", "password123")
    assert s.get("/api/v1/auth/verify", headers=bearer(admin_key)).status_code == 200
    s.stop()

    s = make_server(env={"RESET_AUTH": "1", "AUTH_USERNAME": "chief", "AUTH_PASSWORD": "second password"}, root=root)
    assert "Recovered bootstrap administrator credentials from environment." in s.output()
    for cookie in (admin_cookie, user_cookie):
        assert s.get("/api/v1/auth/verify", cookies={COOKIE: cookie}).status_code == 401
    assert s.get("/api/v1/auth/verify", headers=bearer(admin_key)).status_code == 401
    with db(s) as c:
        assert c.execute("SELECT COUNT(*) FROM api_keys").fetchone() == (0,)
    assert user_id_of(s, "chief") == admin_id  # the same account, renamed: its data stays its own
    assert s.post("/api/v1/auth/login", json={"username": "chief", "password": "first password"}).status_code == 401
    login(s, "chief", "second password")
    login(s, "writer", "password123")


def legacy_hash(password, iterations=1000):
    salt = os.urandom(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iterations)
    enc = lambda b: base64.urlsafe_b64encode(b).rstrip(b"=").decode()
    return f"pbkdf2_sha256${iterations}${enc(salt)}${enc(digest)}"


def test_legacy_administrator_is_migrated_and_upgraded_at_first_login(make_server, tmp_path):
    root = tmp_path / "srv"
    os.makedirs(root / "config")
    old = legacy_hash("legacy password")
    with open(root / "config" / "userConfig.json", "w") as f:
        json.dump({"AUTH_USERNAME": " oldadmin ", "AUTH_PASSWORD_HASH": old, "LLM": "openai"}, f)
    s = make_server(root=root)
    assert "Migrated the bootstrap administrator into the user database." in s.output()
    with db(s) as c:
        assert c.execute('SELECT username, hashed_password FROM "user"').fetchall() == [("oldadmin", old)]
    assert s.post("/api/v1/auth/login", json={"username": "oldadmin", "password": "wrong password"}).status_code == 401
    login(s, "oldadmin", "legacy password")
    with db(s) as c:
        (upgraded,) = c.execute('SELECT hashed_password FROM "user"').fetchone()
    assert upgraded.startswith("$argon2id$")
    login(s, "oldadmin", "legacy password")
    with open(root / "config" / "userConfig.json") as f:
        assert json.load(f)["LLM"] == "openai"  # other keys of the file stay


def test_ownerless_rows_belong_to_the_administrator_after_restart(make_server, tmp_path):
    root = tmp_path / "srv"
    s = make_server(root=root)
    with db(s) as c:
        c.execute("INSERT INTO webhook_subscriptions (id, created_at, url, event) VALUES "
                  "('w1', '2024-01-01 00:00:00.000000', 'https://hook.example', 'presentation.generation.completed')")
        c.execute("INSERT INTO keyvaluesqlmodel (id, key, value) VALUES (?, 'presentation_custom_themes', '{}')",
                  (uuid.uuid4().hex,))
    s.stop()
    s = make_server(env=ADMIN_ENV, root=root)
    admin_hex = uuid.UUID(user_id_of(s, "boss")).hex
    with db(s) as c:
        assert c.execute("SELECT owner_id FROM webhook_subscriptions").fetchall() == [(admin_hex,)]
        # Beside the themes row, only the signing key's fingerprint, which belongs to nobody.
        assert c.execute("SELECT key FROM keyvaluesqlmodel ORDER BY key").fetchall() == [
            ("presentation_custom_themes:" + str(uuid.UUID(admin_hex)),), ("signing_key_fingerprint",)]


def raw_get(server, path, host, **headers):
    return requests.get(server.url(path), headers={"Host": host, **headers}, timeout=30)


def test_without_authentication_only_local_pages_and_hosts_are_served(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    assert raw_get(s, "/api/v1/auth/status", f"127.0.0.1:{s.port}").json()["username"] == "electron"
    assert raw_get(s, "/api/v1/auth/status", f"localhost:{s.port}").status_code == 200
    assert raw_get(s, "/api/v1/auth/status", "[::1]").status_code == 200
    for host in ["evil.example", f"evil.example:{s.port}", "127.0.0.1.evil.example"]:
        r = raw_get(s, "/api/v1/admin/provider-settings", host)
        assert (r.status_code, r.json()) == (403, {"detail": "Host not allowed"}), host

    local = s.get("/api/v1/auth/status", headers={"Origin": "http://localhost:3000"})
    assert local.headers.get("access-control-allow-origin") == "http://localhost:3000"
    foreign = s.get("/api/v1/auth/status", headers={"Origin": "http://evil.example"})
    assert "access-control-allow-origin" not in foreign.headers
    pre = s.request("OPTIONS", "/api/v1/admin/provider-settings",
                    headers={"Origin": "http://evil.example", "Access-Control-Request-Method": "PUT"})
    assert pre.status_code == 400


def test_without_authentication_a_configured_public_host_is_served(make_server):
    s = make_server(env={"DISABLE_AUTH": "true", "NEXT_PUBLIC_FAST_API": "https://api.deck.example/",
                         "QUORVALEN_PUBLIC_URL": "https://deck.example:8443"})
    assert raw_get(s, "/api/v1/auth/status", "api.deck.example").status_code == 200
    assert raw_get(s, "/api/v1/auth/status", "DECK.example:8443").status_code == 200
    assert raw_get(s, "/api/v1/auth/status", "other.example").status_code == 403


def test_start_after_a_writer_was_killed_takes_its_lock_and_removes_its_copy(make_server, tmp_path):
    """A writer killed mid-update leaves its lock (naming it) and its temporary copy of the whole
    configuration. The next start must neither wait for the lock to age nor keep the copy."""
    import socket
    import subprocess
    import time
    root = tmp_path / "srv"
    dead = subprocess.Popen(["true"])
    dead.wait()
    config_dir = root / "config"
    config_dir.mkdir(parents=True)
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot_id = f.read().strip()
    lock = config_dir / "userConfig.json.lock"
    lock.write_text(json.dumps({"pid": dead.pid, "createdAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                                "bootId": boot_id, "host": socket.gethostname()}))
    left = config_dir / f"userConfig.json.{dead.pid}.{int(time.time() * 1000)}.{uuid.uuid4().hex}.tmp"
    left.write_text(json.dumps({"OPENAI_API_KEY": "sk-left-behind-secret"}))

    # The start writes the administrator's recovery copy under the lock: with the lock judged by
    # its age alone, that write would time out after 5 s and the start would fail.
    s = make_server(env=ADMIN_ENV, root=root)
    cookie, _ = login(s, "boss", "first password")
    assert s.get("/api/v1/auth/verify", cookies={COOKIE: cookie}).status_code == 200
    assert not left.exists()
    assert not lock.exists()
    assert "Timed out waiting for user config lock" not in s.output()
    assert json.load(open(config_dir / "userConfig.json"))["AUTH_USERNAME"] == "boss"
