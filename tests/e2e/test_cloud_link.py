"""The cloud account link against the fake cloud: the device grant's start and poll, the stored
token (encrypted, read back with cryptography's Fernet), status for managers and others,
unlinking with revocation, and the failures the cloud can answer with."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from cloud_support import LINK, cloud_server, config, link, stored_row, token_cipher, user_cookie  # noqa: E402
from fake_cloud import EMAIL, SUBJECT, FakeCloud  # noqa: E402


@pytest.fixture(scope="module")
def module_cloud():
    with FakeCloud() as fake:
        yield fake


@pytest.fixture
def cloud(module_cloud):
    module_cloud.reset()
    return module_cloud


@pytest.fixture(scope="module")
def module_unlinked(make_module_server, module_cloud):
    # For the refused links, each of which checks that nothing was stored: one server that no
    # test links.
    return cloud_server(make_module_server, module_cloud, llm=None)


@pytest.fixture
def unlinked(module_unlinked, cloud):
    return module_unlinked


@pytest.fixture
def linked(make_server, cloud):
    server, cookies = cloud_server(make_server, cloud, llm="quorvalen")
    link(server, cookies)
    return server, cookies


def test_device_grant_links_and_stores_the_token_encrypted(make_server, cloud):
    server, cookies = cloud_server(make_server, cloud, llm=None)
    r = server.post(LINK + "/device/start", json={}, cookies=cookies)
    assert r.status_code == 200 and r.headers["cache-control"] == "no-store" and r.headers["pragma"] == "no-cache"
    start = r.json()
    assert start["verification_uri_complete"] == start["verification_uri"] == "https://cloud.test/activate"
    form = cloud.requests[-1]["body"].decode()
    assert "client_id=test-client" in form and "device_name=Quorvalen+self-hosted" in form

    r = server.post(LINK + "/device/poll", json={"device_code": start["device_code"]}, cookies=cookies)
    assert r.status_code == 200, r.text
    assert r.json() == {"status": "authorized", "connected": True, "email": EMAIL}
    issuer, subject, email, encrypted, expires = stored_row(server)
    assert (issuer, email) == (cloud.url, EMAIL) and subject == SUBJECT
    assert "cloud-token-1" not in encrypted
    assert token_cipher(server).decrypt(encrypted.encode()) == b"cloud-token-1"

    status = server.get(LINK + "/status", cookies=cookies).json()
    assert status == {"enabled": True, "issuer": cloud.url, "global_provider": True, "managed_by_admin": True,
                      "can_manage": True, "linked": True, "cloud_generation_enabled": True, "email": EMAIL}
    settings = server.get("/api/v1/admin/provider-settings", cookies=cookies).json()
    assert settings["QUORVALEN_CONNECTED"] is True and settings["QUORVALEN_EMAIL"] == EMAIL


def test_status_for_a_plain_user_hides_the_email_and_refuses_management(linked):
    server, _ = linked
    user = user_cookie(server, "plainuser")
    status = server.get(LINK + "/status", cookies=user).json()
    assert status["linked"] is True and status["can_manage"] is False and status["email"] is None
    for path, body in (("/logout", None), ("/device/start", {}), ("/device/poll", {"device_code": "x" * 20})):
        r = server.post(LINK + path, json=body, cookies=user)
        assert (r.status_code, r.json()) == (403, {"detail": "Admin access required"})
    assert server.post(LINK + "/logout").status_code == 401


def test_unlink_revokes_deletes_and_moves_the_provider_away(linked, cloud):
    server, cookies = linked
    r = server.post(LINK + "/logout", cookies=cookies)
    assert r.json() == {"detail": "Disconnected from Quorvalen successfully"}
    assert cloud.revoked == ["cloud-token-1"]
    assert stored_row(server) is None
    assert server.get("/api/v1/admin/provider-settings", cookies=cookies).json().get("LLM") in (None, "")
    assert server.post(LINK + "/logout", cookies=cookies).status_code == 200


def test_a_new_poll_replaces_the_link_and_token(linked, cloud):
    server, cookies = linked
    link(server, cookies)
    assert token_cipher(server).decrypt(stored_row(server)[3].encode()) == b"cloud-token-2"


@pytest.mark.parametrize("answer, status, detail", [
    ((400, {"error": "slow_down"}), 202, None),
    ((400, {"error": "authorization_pending"}), 202, None),
    ((400, {"error": "expired_token", "error_description": "Code expired"}), 400, "Code expired"),
    ((503, {"detail": "down"}), 502, "down"),
    ((200, {"token_type": "Bearer"}), 502, "Quorvalen did not return an access token"),
    ((200, "not json"), 502, "Quorvalen did not return an access token"),
])
def test_poll_failures(unlinked, cloud, answer, status, detail):
    server, cookies = unlinked
    cloud.token_answer = answer
    r = server.post(LINK + "/device/poll", json={"device_code": "d" * 20}, cookies=cookies)
    assert r.status_code == status, r.text
    if status == 202:
        assert r.json() == {"status": "pending", "error": answer[1]["error"]}
    else:
        assert r.json()["detail"] == detail
    assert stored_row(server) is None


@pytest.mark.parametrize("profile", [(200, {"sub": SUBJECT}), (401, {"detail": "revoked"}), (200, [1, 2])])
def test_a_bad_profile_revokes_the_new_token(unlinked, cloud, profile):
    server, cookies = unlinked
    cloud.profile_answer = profile
    r = server.post(LINK + "/device/poll", json={"device_code": "d" * 20}, cookies=cookies)
    assert r.status_code == 502
    assert r.json()["detail"] in ("Quorvalen returned an invalid user profile", "Could not verify the Quorvalen account")
    assert cloud.revoked == ["cloud-token-1"] and stored_row(server) is None


def test_request_validation_and_device_start_failures(unlinked, cloud):
    server, cookies = unlinked
    assert server.post(LINK + "/device/start", json={"device_name": "n" * 121}, cookies=cookies).status_code == 422
    assert server.post(LINK + "/device/poll", json={"device_code": "short12345"}, cookies=cookies).status_code == 422
    # No body at all reads as {}: the poll's own field is what is missing.
    r = server.post(LINK + "/device/poll", cookies=cookies)
    assert r.status_code == 422 and [e["loc"] for e in r.json()["detail"]] == [["body", "device_code"]], r.text
    assert not [r for r in cloud.requests if r["path"] == "/oauth/token"]
    cloud.device_answer = (200, {"device_code": "x", "user_code": "y"})
    r = server.post(LINK + "/device/start", json={"device_name": "Lab"}, cookies=cookies)
    assert r.json()["detail"] == "Quorvalen returned an invalid device authorization response"
    cloud.device_answer = (429, {"detail": "Too many"})
    r = server.post(LINK + "/device/start", json={}, cookies=cookies)
    assert (r.status_code, r.json()) == (429, {"detail": "Too many"})


def test_expired_token_counts_as_unlinked(linked):
    server, cookies = linked
    from auth_support import db
    with db(server) as c:
        c.execute("UPDATE quorvalen_cloud_provider SET token_expires_at = '2000-01-01 00:00:00.000000'")
    assert server.get(LINK + "/status", cookies=cookies).json()["linked"] is False
    r = server.post("/api/v1/ppt/presentation/create", json={"content": "x"}, cookies=cookies)
    assert (r.status_code, r.json()["detail"]) == (503, "Quorvalen is selected but the global provider is not connected")


def test_a_new_auth_secret_makes_the_token_unreadable_and_unlink_still_clears(make_server, cloud, tmp_path):
    server, cookies = cloud_server(make_server, cloud, auth=False)
    link(server, cookies)
    server.stop()
    path = server.env["USER_CONFIG_PATH"]
    data = config(server)
    data["AUTH_SECRET_KEY"] = "another-secret-" + "k" * 30
    import json
    with open(path, "w") as f:
        json.dump(data, f)
    # A key replaced on purpose is refused at start until the start is told so.
    server.start(wait=False)
    assert server.wait_exit() != 0
    assert "SIGNING_KEY_CHANGED" in server.output()
    server.stop()
    server.env["SIGNING_KEY_CHANGED"] = "true"
    server.start()
    r = server.post("/api/v1/ppt/presentation/create", json={"content": "x"})
    assert (r.status_code, r.json()) == (
        401, {"detail": "Stored Quorvalen credentials cannot be decrypted; reconnect the account"})
    assert server.post(LINK + "/logout").status_code == 200
    assert stored_row(server) is None and cloud.revoked == []
