"""The /app_data mount over HTTP: every kind of asset answers, while the user configuration, the
database files, the temporary tree and the memory store answer 404, whether sign-in is on or off
and wherever those files are placed: beside the data folder (as scripts/run does), at the top of
the data folder, or inside its asset folders."""
import http.client
import json
import os

import pytest

from auth_support import COOKIE, login, setup_admin

SECRET = b"sk-very-secret-value"

# Where the configuration, database, temporary tree and memory store go, relative to the test's
# folder; "data" is the application-data folder.
LAYOUTS = {
    "beside": {"config": "config/userConfig.json", "database": None, "temp": "tmp", "memory": None},
    "data-root": {"config": "data/userConfig.json", "database": None, "temp": "data/tmp", "memory": None},
    "asset-folders": {"config": "data/fonts/userConfig.json", "database": "data/images/fastapi.db",
                      "temp": "data/templates/tmp/static", "memory": "data/fonts/mem0"},
}


def raw_get(server, path, cookie=None):
    """A GET of the path exactly as written: no client-side normalising of dots or escapes."""
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    headers = {"Cookie": f"{COOKIE}={cookie}"} if cookie else {}
    conn.request("GET", path, headers=headers)
    r = conn.getresponse()
    body = r.read()
    conn.close()
    return r.status, body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def start(make_server, tmp_path, layout, auth):
    place = LAYOUTS[layout]
    root = str(tmp_path)
    data = os.path.join(root, "data")
    config = os.path.join(root, place["config"])
    env = {
        "APP_DATA_DIRECTORY": data,
        "USER_CONFIG_PATH": config,
        "TEMP_DIRECTORY": os.path.join(root, place["temp"]),
        "DISABLE_AUTH": None if auth else "true",
    }
    if place["database"]:
        env["DATABASE_URL"] = "sqlite:///" + os.path.join(root, place["database"])
    if place["memory"]:
        env["MEM0_DIR"] = os.path.join(root, place["memory"])
    write(config, json.dumps({"OPENAI_API_KEY": SECRET.decode()}).encode())
    server = make_server(env=env)
    cookie = None
    owner = None
    if auth:
        setup_admin(server)
        cookie = login(server)[0]
        owner = server.get("/api/v1/auth/status", cookies={COOKIE: cookie}).json()["user_id"]
    return server, data, cookie, owner


def relative_to_data(path, data):
    rel = os.path.relpath(path, data)
    return None if rel.startswith("..") else rel


def hidden_files(server, data, layout, owner):
    """Paths below the data folder that name the server's own files, each made to exist."""
    place = LAYOUTS[layout]
    root = server.root
    database = os.path.join(root, place["database"]) if place["database"] else os.path.join(data, "fastapi.db")
    config = server.env["USER_CONFIG_PATH"]
    temp = server.env["TEMP_DIRECTORY"]
    memory = os.path.join(root, place["memory"]) if place["memory"] else os.path.join(data, "mem0")
    temp_file = os.path.join(temp, owner, "doc.txt") if owner else os.path.join(temp, "doc.txt")
    write(temp_file, SECRET)
    write(os.path.join(memory, "history.db"), SECRET)
    candidates = [config, config + ".bak", database, database + "-wal", database + "-shm", database + "-journal",
                  temp_file, os.path.join(memory, "history.db")]
    return [rel for rel in (relative_to_data(p, data) for p in candidates) if rel]


def write_assets(data, owner):
    user = f"users/{owner}/" if owner else ""
    assets = {f"{root}/{user}a.bin": f"{root} asset".encode()
              for root in ("images", "exports", "uploads", "pptx-to-html", "pptx-to-json")}
    assets["fonts/Inter.ttf"] = b"font"
    assets["templates/t1/static/img/bg.png"] = b"template image"
    for rel, body in assets.items():
        write(os.path.join(data, rel), body)
    return assets


def refused(status, body):
    return status == 404 and SECRET not in body


@pytest.mark.parametrize("auth", [True, False], ids=["auth-on", "auth-off"])
@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_hidden_files_answer_404_and_assets_still_answer(make_server, tmp_path, layout, auth):
    server, data, cookie, owner = start(make_server, tmp_path, layout, auth)
    for rel, body in write_assets(data, owner).items():
        status, got = raw_get(server, "/app_data/" + rel, cookie)
        assert (status, got) == (200, body), rel

    hidden = hidden_files(server, data, layout, owner)
    assert ("data" in LAYOUTS[layout]["config"]) == any(r.endswith("userConfig.json") for r in hidden)
    for rel in hidden:
        for who in {cookie, None}:
            status, body = raw_get(server, "/app_data/" + rel, who)
            # Without a session a private path asks for one first; nothing is given out.
            assert refused(status, body) or (auth and who is None and status == 401), (rel, who, status)


@pytest.mark.parametrize("auth", [True, False], ids=["auth-on", "auth-off"])
def test_other_spellings_and_links_of_hidden_files_are_refused(make_server, tmp_path, auth):
    server, data, cookie, owner = start(make_server, tmp_path, "asset-folders", auth)
    write_assets(data, owner)
    images = os.path.join(data, "images", "users", owner) if owner else os.path.join(data, "images")
    config = server.env["USER_CONFIG_PATH"]
    os.symlink(config, os.path.join(images, "config.png"))
    os.symlink(os.path.join(data, "images", "fastapi.db"), os.path.join(data, "fonts", "db.ttf"))
    write(os.path.join(tmp_path, "outside", "key.pem"), SECRET)
    os.link(os.path.join(tmp_path, "outside", "key.pem"), os.path.join(images, "key.png"))
    user = f"users/{owner}/" if owner else ""
    paths = [
        "/app_data/fonts/USERCONFIG.JSON",
        "/app_data/fonts/userConfig.json.",
        "/app_data/fonts/userConfig.json%2e",
        "/app_data/fonts/%75serConfig.json",
        "/app_data/fonts/x/..%2fuserConfig.json",
        "/app_data/fonts/x/..%252fuserConfig.json",
        "/app_data/fonts/x/%252e%252e/userConfig.json",
        "/app_data/templates/t1/static/..%2f..%2f..%2ffonts/userConfig.json",
        "/app_data/images%2f..%2fuserConfig.json",
        f"/app_data/images/{user}config.png",
        "/app_data/fonts/db.ttf",
        f"/app_data/images/{user}key.png",
    ]
    for path in paths:
        status, body = raw_get(server, path, cookie)
        assert refused(status, body), (path, status)
    # The configuration itself, by link and by hard link (which gives it a second name).
    os.link(config, os.path.join(images, "config-hard.png"))
    for rel in ("fonts/userConfig.json", f"images/{user}config-hard.png"):
        status, body = raw_get(server, "/app_data/" + rel, cookie)
        assert refused(status, body), rel
