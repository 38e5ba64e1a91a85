"""Provider settings over HTTP: the row as master, the file mirror, secrets kept hidden, the key
lock, and the per-request refresh surviving a broken configuration file."""
import json
import os
import time

import pytest

PATH = "/api/v1/admin/provider-settings"


def read_file(server):
    with open(server.env["USER_CONFIG_PATH"]) as f:
        return json.load(f)


def write_file(server, obj):
    path = server.env["USER_CONFIG_PATH"]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".test.tmp"
    with open(tmp, "w") as f:
        json.dump(obj, f)
    os.replace(tmp, path)


def start_seeded(make, root):
    """A server whose configuration file held provider keys and a sign-in secret before start."""
    config = root / "config" / "userConfig.json"
    config.parent.mkdir(parents=True)
    config.write_text(json.dumps({"LLM": "openai", "OPENAI_API_KEY": "sk-secret", "AUTH_SECRET_KEY": "sign-in"}))
    return make(env={"DISABLE_AUTH": "true"}, root=root)


@pytest.fixture
def seeded(make_server, tmp_path):
    return start_seeded(make_server, tmp_path)


@pytest.fixture(scope="module")
def seeded_for_refusals(make_module_server, tmp_path_factory):
    """One seeded server for the refused saves, each of which checks that nothing changed."""
    return start_seeded(make_module_server, tmp_path_factory.mktemp("seeded"))


def test_start_up_imports_the_file_and_reading_hides_secrets(seeded):
    r = seeded.get(PATH)
    assert r.status_code == 200
    body = r.json()
    assert body["LLM"] == "openai"
    assert body["OPENAI_API_KEY"] == "__configured__"
    assert "AUTH_SECRET_KEY" not in body
    assert body["QUORVALEN_CONNECTED"] is False and body["QUORVALEN_EMAIL"] is None
    assert read_file(seeded)["AUTH_SECRET_KEY"] == "sign-in"


def test_save_stores_the_sanitised_object_in_row_and_file(seeded):
    r = seeded.request("PUT", PATH, json={
        "LLM": "anthropic", "ANTHROPIC_API_KEY": "ak-1", "OPENAI_API_KEY": "__configured__",
        "auth_secret_key": "evil", "CODEX_ACCESS_TOKEN": "stolen", "QUORVALEN_CONNECTED": True,
        "LLM_MAX_OUTPUT_TOKENS": 4096,
    })
    assert r.status_code == 200, r.text
    saved = r.json()
    assert saved["LLM"] == "anthropic"
    assert saved["ANTHROPIC_API_KEY"] == "__configured__"
    for key in ("auth_secret_key", "CODEX_ACCESS_TOKEN", "QUORVALEN_CONNECTED"):
        assert key not in saved
    on_disk = read_file(seeded)
    # The placeholder kept the stored key; the file's own sign-in secret survived the mirror.
    assert on_disk["OPENAI_API_KEY"] == "sk-secret"
    assert on_disk["ANTHROPIC_API_KEY"] == "ak-1"
    assert on_disk["AUTH_SECRET_KEY"] == "sign-in"
    assert "auth_secret_key" not in on_disk and "CODEX_ACCESS_TOKEN" not in on_disk
    assert seeded.get(PATH).json()["LLM_MAX_OUTPUT_TOKENS"] == 4096


@pytest.mark.parametrize("change", [
    {"LLM_MAX_OUTPUT_TOKENS": 0},
    {"LLM_REASONING_MODE": "on"},
    {"OPENROUTER_PROVIDER_ORDER": "a,b"},
    {"DISABLE_THINKING": "perhaps"},
])
def test_invalid_value_answers_422_and_changes_nothing(seeded_for_refusals, change):
    seeded = seeded_for_refusals
    before_file = read_file(seeded)
    before = seeded.get(PATH).json()
    r = seeded.request("PUT", PATH, json={"LLM": "google", **change})
    assert r.status_code == 422
    detail = r.json()["detail"]
    assert [e["loc"] for e in detail] == [["body", next(iter(change))]]
    assert seeded.get(PATH).json() == before
    assert read_file(seeded) == before_file


@pytest.mark.parametrize("body", ["[1, 2]", "\"text\"", ""])
def test_body_must_be_an_object(seeded_for_refusals, body):
    r = seeded_for_refusals.request("PUT", PATH, data=body, headers={"Content-Type": "application/json"})
    assert r.status_code == 422


@pytest.mark.parametrize("lock,locked", [("false", True), ("False", False)])
def test_key_lock_refuses_both_routes(make_server, lock, locked):
    # A locked deployment only starts with a complete provider configuration.
    s = make_server(env={"DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": lock, "LLM": "custom", "CUSTOM_MODEL": "m",
                         "CUSTOM_LLM_URL": "http://127.0.0.1:9/v1", "DISABLE_IMAGE_GENERATION": "true"})
    for method, kw in (("GET", {}), ("PUT", {"json": {"LLM": "openai"}})):
        r = s.request(method, PATH, **kw)
        if locked:
            assert r.status_code == 403
            assert r.json() == {"detail": "You are not allowed to access this resource"}
        else:
            assert r.status_code == 200


def test_without_a_signed_in_administrator_the_settings_are_refused(make_server):
    s = make_server(env={"DISABLE_AUTH": None})
    assert s.get(PATH).status_code in (401, 403, 428)


def test_broken_file_is_reported_once_and_requests_go_on(seeded):
    write_file(seeded, {"LLM": "openai", "LLM_REASONING_MODE": "on"})
    for _ in range(3):
        assert seeded.get("/api/v1/mock/presentation-generation-failed").status_code == 200
    time.sleep(0.2)
    assert seeded.output().count("Error while loading user config") == 1
    # A valid file is taken again at once.
    write_file(seeded, {"LLM": "openai"})
    assert seeded.get(PATH).status_code == 200


def test_a_locked_deployment_without_its_provider_does_not_start(make_server):
    with pytest.raises(RuntimeError, match="Start-up failed.*CUSTOM_MODEL must be provided"):
        make_server(env={"DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": "false", "LLM": "custom"})


def test_a_configuration_lock_held_elsewhere_answers_503_to_try_again(seeded):
    """Another writer (here: this test, a live process) holds the file lock past the wait: the save
    is refused as busy, with when to retry, and nothing of it is kept."""
    lock = seeded.env["USER_CONFIG_PATH"] + ".lock"
    before, before_file = seeded.get(PATH).json(), read_file(seeded)
    with open(lock, "w") as f:
        json.dump({"pid": os.getpid(), "createdAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}, f)
    try:
        r = seeded.request("PUT", PATH, json={"LLM": "anthropic"})
        assert r.status_code == 503, r.text
        assert int(r.headers["retry-after"]) > 0
        assert "try again" in r.json()["detail"] and lock not in r.text
        assert r.headers["x-request-id"] == r.json()["request_id"]
    finally:
        os.remove(lock)
    assert seeded.get(PATH).json() == before and read_file(seeded) == before_file
    assert seeded.request("PUT", PATH, json={"LLM": "anthropic"}).status_code == 200
