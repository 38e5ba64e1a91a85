"""Three servers on one PostgreSQL database, one data folder, one configuration file and one
temporary root, as the README's "Several servers" sets them up, used through different servers
at once the way a balancer spreads a user's requests: nothing is lost, nobody gets another
user's file, no answer is a 500, and no task changes its state back.

The cases run in order on the same three servers (a module fixture); the last one kills a
server. Which mechanism each case exercises:
- start-up lock, tasks owned by their server with leases, row-locked chat and theme writes, an
  export folder per task: the cases "started at once", "chat moves", "themes", "exports",
  "restart" and "killed";
- uploads in the shared area, each server's own temporary folder, the settings in force taken
  from the database, the signing key's fingerprint: "upload", "restart", "settings", "signing key".
"""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest
import requests

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from auth_support import COOKIE, login, setup_admin  # noqa: E402
from conftest import REPO, Server  # noqa: E402
from fake_model_server import FakeModelServer  # noqa: E402
from pg_cluster import PgCluster, find_bin_dir  # noqa: E402

pytestmark = pytest.mark.skipif(find_bin_dir() is None, reason="PostgreSQL server programs are not installed "
                                "(scripts/setup installs them)")

DECKS = "/api/v1/ppt/presentation"
CHAT = "/api/v1/ppt/chat"
THEMES = "/api/v1/ppt/themes"
FILES = "/api/v1/ppt/files"
TASKS = "/api/v1/ppt/presentation/status/"
ADMIN = "/api/v1/admin"
READY = "/api/v1/auth/status"
BOB = ("bob", "bob's long password")


class Fleet:
    def __init__(self, base, url, fake):
        self.base = str(base)
        self.url = url
        self.fake = fake
        self.data = os.path.join(self.base, "data")
        self.config = os.path.join(self.base, "config", "userConfig.json")
        self.temp = os.path.join(self.base, "tmp")
        self.env = {
            "DATABASE_URL": url,
            "APP_DATA_DIRECTORY": self.data,
            "USER_CONFIG_PATH": self.config,
            "TEMP_DIRECTORY": self.temp,
            "LLM": "openai",
            "OPENAI_API_KEY": "fake-key",
            "OPENAI_MODEL": "fake-model",
            "OPENAI_API_BASE_URL": fake.base_url,
            "DISABLE_IMAGE_GENERATION": "true",
        }
        self.servers = [self.server(i) for i in range(3)]
        self.start_failures = []
        self.cookies = {}

    def server(self, i, **env):
        return Server(os.path.join(self.base, f"server{i}"), env={**self.env, **env})

    def start_all_at_once(self):
        for s in self.servers:
            s.start(wait=False)
        for s in self.servers:
            try:
                s.wait_ready()
            except RuntimeError as e:
                # Recorded for the first case; started again alone so that the others can run.
                self.start_failures.append(str(e)[-3000:])
                s.stop()
                s.start()

    def restart(self, s, **env):
        s.stop()
        s.env.update(env)
        s.start()

    def stop(self):
        for s in self.servers:
            s.stop()


@pytest.fixture(scope="module")
def fleet(tmp_path_factory):
    cluster = PgCluster()
    fake = FakeModelServer().start()
    f = Fleet(tmp_path_factory.mktemp("fleet"), cluster.create_database("qv_fleet"), fake)
    try:
        f.start_all_at_once()
        setup_admin(f.servers[0])
        f.cookies["admin"] = {COOKIE: login(f.servers[0])[0]}
        # Made through another server with the first one's session: the key is shared.
        r = f.servers[1].post(ADMIN + "/users", json={"username": BOB[0], "password": BOB[1]},
                              cookies=f.cookies["admin"])
        assert r.status_code in (200, 201), r.text
        f.cookies["bob"] = {COOKIE: login(f.servers[2], *BOB)[0]}
        f.ids = {who: f.servers[0].get(READY, cookies=c).json()["user_id"] for who, c in f.cookies.items()}
        yield f
    finally:
        f.stop()
        fake.stop()
        cluster.stop()


def at_once(*calls):
    """Runs the calls in threads started together; their results in order."""
    with concurrent.futures.ThreadPoolExecutor(len(calls)) as pool:
        futures = [pool.submit(c) for c in calls]
        return [fu.result() for fu in futures]


def title_layout():
    with open(os.path.join(REPO, "templates", "general", "template.json")) as f:
        return next(l for l in json.load(f)["layouts"] if l["id"] == "title")


def deck_with_title_slide(server, cookies, title, text=None):
    r = server.post(DECKS + "/create/blank", cookies=cookies)
    assert r.status_code == 201, r.text
    deck = r.json()
    ui = title_layout()
    if text is not None:
        ui["components"][1]["elements"][0]["runs"] = [{"text": text}]
    slide = dict(deck["slides"][0], ui=ui)
    assert server.request("PATCH", DECKS + "/slide_update", json={"slide": slide}, cookies=cookies).status_code == 200
    r = server.request("PATCH", DECKS + "/update", json={"id": deck["id"], "title": title}, cookies=cookies)
    assert r.status_code == 200, r.text
    return deck["id"]


def test_three_servers_started_at_once_on_an_empty_database_all_serve(fleet):
    assert fleet.start_failures == [], "\n----\n".join(fleet.start_failures)
    for s in fleet.servers:
        assert s.get(READY).status_code == 200


def test_chat_moves_of_two_elements_through_two_servers_are_both_kept(fleet):
    a, b, reader = fleet.servers
    admin = fleet.cookies["admin"]
    deck = deck_with_title_slide(a, admin, "Moves")
    lost = []
    for n in range(50):
        moves = {0: {"x": 100 + n, "y": 40}, 1: {"x": 300 + n, "y": 500}}
        answers = []
        for i, where in moves.items():
            token = f"move-{i}-round-{n}"
            answers.append({"kind": "tool_calls", "match": {"contains": token}, "calls": [
                {"name": "updateElement", "arguments": {"index": 0, "elementPath": f"components[1].elements[{i}]",
                                                        "position": where}}]})
            answers.append({"kind": "text", "match": {"contains": token}, "text": "Moved."})
        fleet.fake.script(*answers)

        def turn(server, i):
            return server.post(CHAT + "/message/stream", cookies=admin, timeout=120,
                               json={"presentation_id": deck, "message": f"move-{i}-round-{n}: move it"})

        for r in at_once(lambda: turn(a, 0), lambda: turn(b, 1)):
            assert r.status_code == 200, r.text
            assert '"type": "complete"' in r.text or '"type":"complete"' in r.text, r.text[-500:]
        elements = reader.get(f"{DECKS}/{deck}", cookies=admin).json()["slides"][0]["ui"]["components"][1]["elements"]
        for i, where in moves.items():
            if {k: elements[i]["position"][k] for k in ("x", "y")} != where:
                lost.append((n, i, elements[i]["position"]))
    assert lost == []


def test_themes_created_two_at_a_time_through_two_servers_are_all_kept(fleet):
    a, b, reader = fleet.servers
    bob = fleet.cookies["bob"]

    def create(server, name):
        return server.post(THEMES + "/create", json={"name": name, "description": "d"}, cookies=bob)

    names = []
    for n in range(30):
        pair = (f"Fleet {n} a", f"Fleet {n} b")
        names.extend(pair)
        for r in at_once(lambda: create(a, pair[0]), lambda: create(b, pair[1])):
            assert r.status_code == 200, r.text
    stored = [t["name"] for t in reader.get(THEMES + "/all", cookies=bob).json()]
    assert sorted(n for n in stored if n.startswith("Fleet ")) == sorted(names)


def pdf_text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True, timeout=60).stdout


def test_same_titled_decks_of_two_users_exported_at_once_each_get_their_own_file(fleet):
    a, b, _ = fleet.servers
    decks = {who: deck_with_title_slide(a, fleet.cookies[who], "Same Title", text=f"Deck of {who} only")
             for who in ("admin", "bob")}

    def export(server, who):
        return server.post(f"{DECKS}/{decks[who]}/export", json={"export_as": "pdf"}, cookies=fleet.cookies[who],
                           timeout=300)

    for _ in range(5):
        answers = at_once(lambda: export(a, "admin"), lambda: export(b, "bob"))
        for who, r in zip(("admin", "bob"), answers):
            assert r.status_code == 200, r.text
            path = r.json()["path"]
            assert f"/users/{fleet.ids[who]}/" in path, path
            text = pdf_text(path)
            assert f"Deck of {who} only" in text, (who, path, text)


def test_an_upload_taken_by_one_server_is_decomposed_and_generated_from_on_the_others(fleet):
    a, b, c = fleet.servers
    bob = fleet.cookies["bob"]
    r = a.post(FILES + "/upload", cookies=bob,
               files=[("files", ("notes.md", b"# Ocelot notes\n\nOcelots hunt at night near 7731 rivers.", "text/markdown"))])
    assert r.status_code == 200, r.text
    (uploaded,) = r.json()
    shared = os.path.realpath(os.path.join(fleet.data, "shared_temp", fleet.ids["bob"]))
    assert os.path.realpath(uploaded).startswith(shared + os.sep), uploaded

    r = b.post(FILES + "/decompose", json={"file_paths": [uploaded]}, cookies=bob, timeout=120)
    assert r.status_code == 200, r.text
    (decomposed,) = r.json()
    assert decomposed["name"] == "notes.md"
    assert os.path.realpath(decomposed["file_path"]).startswith(shared + os.sep)

    # Another user cannot name them, on any server.
    r = c.post(FILES + "/decompose", json={"file_paths": [uploaded]}, cookies=fleet.cookies["admin"])
    assert r.status_code == 400, r.text

    fleet.fake.reset()
    r = c.post(DECKS + "/generate", cookies=bob, timeout=300,
               json={"content": "Ocelots", "n_slides": 1, "files": [decomposed["file_path"], uploaded]})
    assert r.status_code == 200, r.text
    sent = json.dumps([q["body"] for q in fleet.fake.requests()])
    assert "7731 rivers" in sent
    # Never served under /app_data, even to its owner.
    rel = os.path.relpath(uploaded, fleet.data)
    assert c.get("/app_data/" + rel, cookies=bob).status_code in (403, 404)


def poll_statuses(server, task_id, cookies, until, timeout):
    seen = []
    deadline = time.time() + timeout
    while time.time() < deadline:
        r = server.get(TASKS + task_id, cookies=cookies)
        assert r.status_code == 200, r.text
        task = r.json()
        if not seen or seen[-1] != task["status"]:
            seen.append(task["status"])
        if until(task):
            return task, seen
        time.sleep(0.1)
    raise AssertionError(f"task {task_id} states {seen}")


def own_temp_folder(fleet, server):
    folders = [n for n in os.listdir(fleet.temp) if n.startswith("server-") and n.endswith(f"-{server.proc.pid}")]
    assert len(folders) == 1, os.listdir(fleet.temp)
    return os.path.join(fleet.temp, folders[0])


def test_a_restart_of_one_server_leaves_the_others_tasks_and_temporary_folders_alone(fleet):
    runner, restarted, poller = fleet.servers
    admin = fleet.cookies["admin"]
    kept = os.path.join(own_temp_folder(fleet, runner), "in-use.txt")
    with open(kept, "w") as f:
        f.write("a browser profile, say")
    old_folder = own_temp_folder(fleet, restarted)

    # Three model calls of 6 s each: the task outlasts the restart.
    fleet.fake.configure(latency_ms=6000)
    try:
        r = runner.post(DECKS + "/generate/async", json={"content": "Herons", "n_slides": 1}, cookies=admin)
        assert r.status_code == 200, r.text
        task_id = r.json()["id"]
        # Watched from the third server all along, through the restart and after the end.
        watched = {}
        watcher = concurrent.futures.ThreadPoolExecutor(1).submit(
            lambda: poll_statuses(poller, task_id, admin, lambda t: t["status"] != "pending", timeout=300))
        fleet.restart(restarted)
        during = restarted.get(TASKS + task_id, cookies=admin).json()["status"]
        watched["task"], watched["seen"] = watcher.result()
    finally:
        fleet.fake.configure(latency_ms=0)
    assert watched["seen"] == ["pending", "completed"], watched
    assert during == "pending", "the task ended before the restart did: the case tested nothing"
    time.sleep(1.5)  # nothing flips afterwards
    assert poller.get(TASKS + task_id, cookies=admin).json()["status"] == "completed"

    assert open(kept).read() == "a browser profile, say"
    assert not os.path.exists(old_folder)
    assert os.path.isdir(own_temp_folder(fleet, restarted))


def model_of_last_chat(fleet):
    chats = [q for q in fleet.fake.requests() if q["path"].endswith("/chat/completions")]
    return chats[-1]["body"]["model"]


def test_settings_saved_through_one_server_are_in_force_on_a_server_with_its_own_file(fleet):
    saver, _, other = fleet.servers
    admin = fleet.cookies["admin"]
    # A host that cannot share the file: a file of its own holding the same signing key.
    own = os.path.join(fleet.base, "own-config", "userConfig.json")
    os.makedirs(os.path.dirname(own), exist_ok=True)
    shutil.copy(fleet.config, own)
    fleet.restart(other, USER_CONFIG_PATH=own)
    deck = deck_with_title_slide(saver, admin, "Settings")

    def chat_on(server, token):
        fleet.fake.script({"kind": "text", "match": {"contains": token}, "text": "Fine."})
        r = server.post(CHAT + "/message/stream", cookies=admin, timeout=120,
                        json={"presentation_id": deck, "message": f"{token}: hello"})
        assert r.status_code == 200, r.text
        return model_of_last_chat(fleet)

    r = saver.request("PUT", ADMIN + "/provider-settings", json={"OPENAI_MODEL": "fleet-model-a"}, cookies=admin)
    assert r.status_code == 200, r.text
    # What the other server's admin route shows is what it runs with, at once.
    shown = other.get(ADMIN + "/provider-settings", cookies=admin).json()
    assert shown["OPENAI_MODEL"] == "fleet-model-a"
    assert chat_on(other, "settings-a") == "fleet-model-a"

    # Without anyone looking at the admin route: in force within a second or so.
    r = saver.request("PUT", ADMIN + "/provider-settings", json={"OPENAI_MODEL": "fleet-model-b"}, cookies=admin)
    assert r.status_code == 200, r.text
    deadline = time.time() + 10
    while time.time() < deadline and json.load(open(own)).get("OPENAI_MODEL") != "fleet-model-b":
        time.sleep(0.1)
    assert json.load(open(own))["OPENAI_MODEL"] == "fleet-model-b"
    assert chat_on(other, "settings-b") == "fleet-model-b"
    assert chat_on(saver, "settings-c") == "fleet-model-b"


def test_a_server_with_another_signing_key_refuses_to_start_and_says_why(fleet):
    config = os.path.join(fleet.base, "foreign-config", "userConfig.json")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    foreign_key = "a-different-signing-key-" + "x" * 20
    with open(config, "w") as f:
        json.dump({"AUTH_SECRET_KEY": foreign_key}, f)
    s = fleet.server(3, USER_CONFIG_PATH=config)
    try:
        s.start(wait=False)
        code = s.wait_exit(180)
        out = s.output()
    finally:
        s.stop()
    assert code != 0, out
    assert "signing key" in out and "SIGNING_KEY_CHANGED" in out, out
    assert foreign_key not in out
    # The database's key is unchanged: the servers that run go on accepting their sessions.
    assert fleet.servers[0].get(READY, cookies=fleet.cookies["admin"]).json().get("user_id") == fleet.ids["admin"]


def test_a_task_of_a_killed_server_is_failed_through_its_lease(fleet):
    survivor, victim, _ = fleet.servers
    admin = fleet.cookies["admin"]
    fleet.fake.configure(latency_ms=120000)  # the model never answers while the server lives
    try:
        r = victim.post(DECKS + "/generate/async", json={"content": "Cranes", "n_slides": 1}, cookies=admin)
        assert r.status_code == 200, r.text
        task_id = r.json()["id"]
        time.sleep(1.0)
        victim.proc.send_signal(signal.SIGKILL)
        victim.proc.wait()
        task, seen = poll_statuses(survivor, task_id, admin, lambda t: t["status"] != "pending", timeout=150)
    finally:
        fleet.fake.configure(latency_ms=0)
    assert task["status"] == "error", (task, seen)
    assert seen == ["pending", "error"], seen
    victim.stop()
    victim.start()
    time.sleep(1.0)
    assert survivor.get(TASKS + task_id, cookies=admin).json()["status"] == "error"
