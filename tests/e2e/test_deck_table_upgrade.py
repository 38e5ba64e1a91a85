"""A database written by an earlier server, whose deck table stores the large layout payload,
outlines and structure between the columns the deck list reads: the next start moves them to
the end of the rows once, and every deck, every slide and every answer comes through unchanged,
also when the server is killed in the middle of that rebuild."""
import contextlib
import json
import os
import sqlite3
import time
import uuid

BASE = "/api/v1/ppt/presentation"
# The deck table's columns in the order earlier servers created them.
DECLARED = ["id", "owner_id", "version", "content", "n_slides", "language", "title", "file_paths", "outlines",
            "created_at", "updated_at", "layout", "structure", "instructions", "tone", "verbosity",
            "include_table_of_contents", "include_title_slide", "web_search", "theme", "fonts", "generation_mode",
            "community_design_ids"]
LARGE = ["outlines", "layout", "structure"]


def db_path(server):
    return os.path.join(server.root, "app_data", "fastapi.db")


def connect(server):
    return contextlib.closing(sqlite3.connect(db_path(server)))


def template(name="general"):
    with open(os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "templates", name, "template.json")) as f:
        return json.load(f)


def make_decks(server, count):
    """Decks made through the routes, then given the layout payload and outlines generation stores."""
    t = template()
    made = []
    for n in range(count):
        r = server.post(BASE + "/create/blank")
        assert r.status_code == 201, r.text
        deck = r.json()["id"]
        layouts = t["layouts"]
        slides = [{"id": str(uuid.uuid4()), "presentation": deck, "layout_group": t["id"],
                   "layout": layouts[(n + k) % len(layouts)]["id"], "index": k,
                   "content": {"title": f"Slide {k} été 東京", "value": 1e-05}, "ui": layouts[(n + k) % len(layouts)]}
                  for k in range(3)]
        r = server.request("PATCH", BASE + "/update",
                           json={"id": deck, "title": f"Deck {n} 🚀", "n_slides": 3, "theme": t.get("theme"),
                                 "slides": slides})
        assert r.status_code == 200, r.text
        made.append(deck)
    with connect(server) as c:
        for deck in made:
            c.execute("UPDATE presentations SET layout = ?, outlines = ?, fonts = ?, tone = 'professional' WHERE id = ?",
                      (json.dumps(t), json.dumps({"slides": [{"content": "o" * 4000}]}), json.dumps(t.get("fonts")),
                       uuid.UUID(deck).hex))
        c.commit()
    return made


def column_order(server):
    with connect(server) as c:
        return [r[1] for r in c.execute("PRAGMA table_info(presentations)")]


def stored(server):
    """Every stored value of decks and slides, by column name."""
    with connect(server) as c:
        decks = c.execute(f"SELECT {', '.join(DECLARED)} FROM presentations ORDER BY id").fetchall()
        slides = c.execute("SELECT * FROM slides ORDER BY id").fetchall()
    return decks, slides


def answers(server, decks):
    out = [server.get(BASE + "/all").content, server.get(BASE + "/all?include_slides=false").content]
    out += [server.get(f"{BASE}/{d}").content for d in decks]
    return out


def back_to_declared_order(server, extra_copies=0):
    """Rebuilds the deck table as earlier servers made it: the same statement with the columns
    in declared order. `extra_copies` more decks (copies of the first, new ids) make it large."""
    with connect(server) as c:
        c.execute("PRAGMA foreign_keys = OFF")
        (sql,) = c.execute("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'presentations'").fetchone()
        indexes = [r[0] for r in c.execute(
            "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'presentations' AND sql IS NOT NULL")]
        head, body = sql.split("(", 1)
        lines = [line.rstrip(",") for line in body.rsplit(")", 1)[0].strip("\n").split("\n")]
        columns = {line.strip().split('"')[1]: line for line in lines if line.strip().startswith('"')}
        others = [line for line in lines if not line.strip().startswith('"')]
        assert sorted(columns) == sorted(DECLARED), columns
        create = "CREATE TABLE old_presentations (\n" + ",\n".join([columns[n] for n in DECLARED] + others) + "\n)"
        c.execute(create)
        c.execute(f"INSERT INTO old_presentations ({', '.join(DECLARED)}) SELECT {', '.join(DECLARED)} FROM presentations")
        if extra_copies:
            (first,) = c.execute("SELECT id FROM presentations ORDER BY id LIMIT 1").fetchone()
            rest = ", ".join(DECLARED[1:])
            for _ in range(extra_copies):
                c.execute(f"INSERT INTO old_presentations (id, {rest}) SELECT ?, {rest} FROM presentations WHERE id = ?",
                          (uuid.uuid4().hex, first))
        c.execute("DROP TABLE presentations")
        c.execute("ALTER TABLE old_presentations RENAME TO presentations")
        for index in indexes:
            c.execute(index)
        c.commit()
    assert column_order(server) == DECLARED


def test_old_deck_table_is_rebuilt_once_and_keeps_every_deck(make_server, tmp_path):
    env = {"DISABLE_AUTH": "true"}
    s = make_server(root=tmp_path, env=env)
    assert column_order(s)[-3:] == LARGE  # a new database already has them last
    decks = make_decks(s, 4)
    before_rows, before_answers = stored(s), answers(s, decks)
    s.stop()

    back_to_declared_order(s)
    s2 = make_server(root=tmp_path, env=env)
    assert column_order(s2)[-3:] == LARGE
    assert stored(s2) == before_rows
    assert answers(s2, decks) == before_answers
    # Deleting a deck still takes its slides with it.
    assert s2.request("DELETE", f"{BASE}/{decks[0]}").status_code == 204
    with connect(s2) as c:
        assert c.execute("SELECT COUNT(*) FROM slides WHERE presentation = ?", (uuid.UUID(decks[0]).hex,)).fetchone() == (0,)


def test_a_rebuild_killed_half_way_leaves_the_old_table_readable(make_server, tmp_path):
    env = {"DISABLE_AUTH": "true"}
    s = make_server(root=tmp_path, env=env)
    decks = make_decks(s, 2)
    s.stop()
    # Enough rows that the copy takes a while: about 50 MB of layout payloads.
    back_to_declared_order(s, extra_copies=800)
    before_rows = stored(s)

    wal = db_path(s) + "-wal"
    killer = make_server(root=tmp_path, env=env, start=False)
    killer.start(wait=False)
    deadline = time.time() + 120
    def wal_size():
        # The log comes and goes as the server's start-up steps open and close the database.
        try:
            return os.path.getsize(wal)
        except FileNotFoundError:
            return 0

    # The copy is under way once its pages spill into the write-ahead log.
    while time.time() < deadline and killer.proc.poll() is None:
        if wal_size() > 4 << 20:
            killer.proc.kill()
            break
        time.sleep(0.001)
    assert killer.wait_exit(60) == -9, "the rebuild ended before it could be interrupted:\n" + killer.output()
    killer.stop()

    # Readable as it was, by any SQLite client, in the old order.
    assert column_order(s) == DECLARED
    assert stored(s) == before_rows
    s2 = make_server(root=tmp_path, env=env)
    assert column_order(s2)[-3:] == LARGE
    assert stored(s2) == before_rows
    listed = s2.get(BASE + "/all?include_slides=false").json()
    assert len(listed) == 802
    assert {d["id"] for d in listed} >= set(decks)
