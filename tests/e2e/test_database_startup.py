"""Start-up against real databases: the schema a fresh start creates, a second start, the
create-tables road, and addresses that must stop the start without showing a credential."""
import os
import sqlite3
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from pg_cluster import PgCluster, postgres_available  # noqa: E402

EXPECTED_TABLES = 18


def sqlite_schema(path):
    with sqlite3.connect(path) as db:
        rows = db.execute("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name").fetchall()
        tables = [name for kind, name, _ in rows if kind == "table" and name != "alembic_version"]
        version = None
        if any(name == "alembic_version" for _, name, _ in rows):
            version = [r[0] for r in db.execute("SELECT version_num FROM alembic_version")]
        fk = db.execute("PRAGMA foreign_key_list(slides)").fetchall()
    return rows, tables, version, fk


def run_to_ready_then_stop(make_server, root, env=None):
    s = make_server(root=root, env={"DISABLE_AUTH": "true", **(env or {})})
    s.stop()
    return s.output()


def test_fresh_start_migrates_to_head_and_a_second_start_changes_nothing(make_server, tmp_path):
    out = run_to_ready_then_stop(make_server, tmp_path / "a")
    assert "Migrations run successfully" in out
    db_path = tmp_path / "a" / "app_data" / "fastapi.db"
    rows, tables, version, slide_fks = sqlite_schema(db_path)
    assert len(tables) == EXPECTED_TABLES, tables
    assert version is not None and len(version) == 1
    # Slides go with their presentation.
    assert any(fk[2] == "presentations" and fk[6] == "CASCADE" for fk in slide_fks), slide_fks

    out2 = run_to_ready_then_stop(make_server, tmp_path / "a")
    assert "Migrations run successfully" in out2
    assert sqlite_schema(db_path) == (rows, tables, version, slide_fks)


def test_migration_off_takes_the_create_tables_road(make_server, tmp_path):
    out = run_to_ready_then_stop(make_server, tmp_path / "b", env={"MIGRATE_DATABASE_ON_STARTUP": "1"})
    assert "Migrations run successfully" not in out
    _, tables, _, _ = sqlite_schema(tmp_path / "b" / "app_data" / "fastapi.db")
    assert len(tables) == EXPECTED_TABLES, tables


@pytest.mark.parametrize("url", [
    "mysql://someone:hunter2@127.0.0.1/db",
    "postgresql://someone:hunter2@127.0.0.1:1/db",   # nothing listens on port 1
    "postgresql://someone:hunter2@127.0.0.1:notaport/db",
])
def test_bad_database_addresses_stop_the_start_without_the_password(make_server, tmp_path, url):
    s = make_server(root=tmp_path / "c", env={"DISABLE_AUTH": "true", "DATABASE_URL": url}, start=False)
    s.start(wait=False)
    code = s.wait_exit(120)
    out = s.output()
    assert code != 0, out
    assert "hunter2" not in out
    assert out.strip(), "the cause must be named"


@pytest.mark.skipif(not postgres_available(), reason="PostgreSQL server programs are not installed")
def test_postgresql_start_creates_the_same_tables(make_server, tmp_path):
    cluster = PgCluster()
    try:
        url = cluster.create_database("qv_e2e_start")
        out = run_to_ready_then_stop(make_server, tmp_path / "d", env={"DATABASE_URL": url})
        assert "Migrations run successfully" in out
        psql = os.path.join(cluster.bin_dir, "psql")

        def query(sql):
            return subprocess.run([psql, "-h", "127.0.0.1", "-p", str(cluster.port), "-U", "postgres", "-d", "qv_e2e_start",
                                   "-At", "-c", sql], capture_output=True, text=True, check=True, timeout=60,
                                  env={"PATH": "/usr/bin:/bin", "LANG": "C"}).stdout.split()

        tables = [t for t in query("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1") if t != "alembic_version"]
        assert len(tables) == EXPECTED_TABLES, tables
        version = query("SELECT version_num FROM alembic_version")
        out2 = run_to_ready_then_stop(make_server, tmp_path / "d", env={"DATABASE_URL": url})
        assert "Migrations run successfully" in out2
        assert query("SELECT version_num FROM alembic_version") == version
        # Both engines end at the same revision.
        sqlite_out = run_to_ready_then_stop(make_server, tmp_path / "e")
        assert "Migrations run successfully" in sqlite_out
        assert sqlite_schema(tmp_path / "e" / "app_data" / "fastapi.db")[2] == version
    finally:
        cluster.stop()
