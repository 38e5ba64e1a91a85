"""Two servers on one PostgreSQL database, one data folder and one configuration file, as the
README's "several servers" road runs them: started together on an empty database both serve,
themes created two at a time through both all remain, and a background task is failed only by
the server that may fail it (its own restart, or an expired lease), never by another's start."""
import concurrent.futures
import os
import subprocess
import sys
import time
import uuid

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from pg_cluster import ENV as PG_ENV, PgCluster, postgres_available  # noqa: E402

pytestmark = pytest.mark.skipif(not postgres_available(), reason="PostgreSQL server programs are not installed")


@pytest.fixture
def cluster():
    c = PgCluster()
    yield c
    c.stop()


def psql(cluster, database, sql):
    out = subprocess.run([os.path.join(cluster.bin_dir, "psql"), "-h", "127.0.0.1", "-p", str(cluster.port), "-U",
                          "postgres", "-d", database, "-v", "ON_ERROR_STOP=1", "-At", "-c", sql],
                         capture_output=True, text=True, check=True, timeout=60, env=PG_ENV)
    return out.stdout.strip()


def shared_servers(make_server, tmp_path, url, count, extra=None, start=True):
    """Servers sharing the database, the data folder and the configuration file; each has its
    own temporary folder and port."""
    shared = {
        "DATABASE_URL": url,
        "DISABLE_AUTH": "true",
        "APP_DATA_DIRECTORY": str(tmp_path / "shared" / "app_data"),
        "USER_CONFIG_PATH": str(tmp_path / "shared" / "config" / "userConfig.json"),
        **(extra or {}),
    }
    servers = []
    for i in range(count):
        root = tmp_path / f"server{i}"
        servers.append(make_server(root=root, env={**shared, "TEMP_DIRECTORY": str(root / "tmp")}, start=False))
    if start:
        for s in servers:
            s.start(wait=False)
        for s in servers:
            s.wait_ready()
    return servers


def test_servers_started_together_on_an_empty_database_all_serve(make_server, tmp_path, cluster):
    url = cluster.create_database("qv_together")
    servers = shared_servers(make_server, tmp_path, url, 3)
    for s in servers:
        r = s.get("/api/v1/ppt/themes/all")
        assert r.status_code == 200, (r.status_code, r.text, s.output())
        assert "Migrations run successfully" in s.output()
    assert psql(cluster, "qv_together", "SELECT COUNT(*) FROM alembic_version") == "1"


def test_themes_created_two_at_a_time_through_two_servers_all_remain(make_server, tmp_path, cluster):
    url = cluster.create_database("qv_themes")
    a, b = shared_servers(make_server, tmp_path, url, 2)
    rounds = 30

    def create(server, name):
        r = server.post("/api/v1/ppt/themes/create", json={"name": name, "description": "d", "data": {"n": name}})
        return r.status_code, r.text

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for i in range(rounds):
            answers = list(pool.map(lambda pair: create(*pair), [(a, f"a{i}"), (b, f"b{i}")]))
            for code, text in answers:
                assert code == 200, text
    names = {t["name"] for t in a.get("/api/v1/ppt/themes/all").json() if t["name"][:1] in "ab" and t["name"][1:].isdigit()}
    assert len(names) == 2 * rounds
    assert psql(cluster, "qv_themes", "SELECT COUNT(*) FROM keyvaluesqlmodel WHERE key LIKE 'presentation_custom_themes%'") == "1"


def insert_task(cluster, database, task_id, runner, lease_seconds):
    lease = "NULL" if lease_seconds is None else f"now() + interval '{lease_seconds} seconds'"
    psql(cluster, database,
         "INSERT INTO async_tasks (id, type, status, message, error, data, payload, created_at, updated_at, runner, "
         f"lease_expires_at) VALUES ('{task_id}', 'presentation.generate', 'pending', 'Generating', 'null', '{{}}', "
         f"'null', now(), now(), '{runner}', {lease})")


def task_status(cluster, database, task_id):
    return psql(cluster, database, f"SELECT status FROM async_tasks WHERE id = '{task_id}'")


def test_a_start_fails_only_tasks_no_live_server_holds_and_a_sweep_fails_a_dead_servers(make_server, tmp_path, cluster):
    database = "qv_tasks"
    url = cluster.create_database(database)
    # The lease time is the README's setting; short here so that the sweep comes within the test.
    (first,) = shared_servers(make_server, tmp_path, url, 1, extra={"TASK_LEASE_SECONDS": "3"})
    insert_task(cluster, database, "task-" + "a" * 64, "other-host:9000", 3600)   # a live server's
    insert_task(cluster, database, "task-" + "b" * 64, "dead-host:9000", -60)     # a server long gone
    # A second server starts while those tasks are pending.
    (second,) = shared_servers(make_server, tmp_path, url, 1, extra={"TASK_LEASE_SECONDS": "3"})
    assert task_status(cluster, database, "task-" + "a" * 64) == "pending", second.output()
    assert task_status(cluster, database, "task-" + "b" * 64) == "error"

    # A server that dies holding a task: its lease runs out and a live server's sweep fails it.
    insert_task(cluster, database, "task-" + "c" * 64, "killed-host:9000", 2)
    deadline = time.time() + 30
    while time.time() < deadline and task_status(cluster, database, "task-" + "c" * 64) == "pending":
        time.sleep(0.5)
    assert task_status(cluster, database, "task-" + "c" * 64) == "error"
    # The live server's task is left to it.
    assert task_status(cluster, database, "task-" + "a" * 64) == "pending"


BASE = "/api/v1/ppt/presentation"


def titled_deck(server, title, slide_count):
    """A blank deck of `slide_count` slides (how its export is told from another of its title)."""
    deck = server.post(BASE + "/create/blank").json()
    first = deck["slides"][0]
    slides = [{**first, "id": str(uuid.uuid4()), "index": i} for i in range(slide_count)]
    r = server.request("PATCH", BASE + "/update", json={"id": deck["id"], "title": title, "n_slides": slide_count,
                                                         "theme": {}, "slides": slides})
    assert r.status_code == 200, r.text
    return deck["id"]


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True, timeout=60).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


def test_decks_of_one_title_exported_at_once_on_two_servers_each_get_their_own_file(make_server, tmp_path, cluster):
    url = cluster.create_database("qv_exports")
    a, b = shared_servers(make_server, tmp_path, url, 2)
    one = titled_deck(a, "Quarterly", 1)
    two = titled_deck(b, "Quarterly", 2)
    exports = tmp_path / "shared" / "app_data" / "exports"
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for round_ in range(3):
            answers = list(pool.map(lambda job: job[0].post(f"{BASE}/{job[1]}/export", json={"export_as": "pdf"},
                                                              timeout=300),
                                    [(a, one), (b, two)]))
            for r in answers:
                assert r.status_code == 200, (round_, r.status_code, r.text)
            paths = [r.json()["path"] for r in answers]
            assert paths[0] != paths[1]
            for path, deck, pages in zip(paths, (one, two), (1, 2)):
                assert os.path.basename(path) == "Quarterly.pdf"
                assert os.path.realpath(os.path.dirname(path)) == os.path.realpath(exports / deck)
                assert pdf_pages(path) == pages, (round_, path)
    # Nothing of the tasks' own folders is left.
    assert not [p for p in os.listdir(exports) if p.startswith(".task-")]
