"""Seeds the deck-list benchmark: N decks (default 50) of the signed-in user, made through the
server's own routes (a blank deck, then PATCH /update with a title, the template's theme and
5 to 12 slides whose trees are the layouts of templates/), then given what a generated deck
carries besides (the template's layout payload of about 50 kB, its fonts, tone and verbosity)
straight in the database, as generation would have stored them.

    python3 seed_decks.py <base url> <session cookie> <fastapi.db> [N] [--copies]

It adds decks until the user has N, so a run can grow one list step by step. With --copies, the
first 50 are made so and the rest are copies of them written straight into the database (one
deck of several thousand through the routes would take minutes): "seeded decks".
"""
import datetime
import json
import os
import random
import sqlite3
import sys
import uuid

import requests


def fold_log(c):
    """Folds the rows written here into the database file, as the server does once its own writes
    pause: otherwise the server's readers would go on reading these pages out of the write-ahead
    log, which no write of the server's ever empties while the benchmark only reads."""
    c.commit()
    c.execute("PRAGMA wal_checkpoint(TRUNCATE)")

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BASE = "/api/v1/ppt/presentation"
ROUTE_DECKS = 50  # with --copies, the decks made through the routes; the others are their copies
WORDS = ("market growth river forest quarterly revenue team launch roadmap design été Zürich 東京 naïve "
         "café data model cloud budget risk plan 🚀 customer region north south metric").split()


def text(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize()


def content(rng, index):
    return {"title": text(rng, rng.randint(2, 7)), "description": text(rng, rng.randint(8, 40)),
            "bullets": [{"heading": text(rng, 3), "body": text(rng, rng.randint(5, 25)),
                         "value": rng.choice([25.0, 0.5, 1e-05, 1200, 3.14159, -2])}
                        for _ in range(rng.randint(0, 5))],
            "image": {"__image_url__": f"/static/images/placeholder-{index}.jpg", "__image_prompt__": text(rng, 6)},
            "slide": index}


def copy_decks(db_path, count):
    """Brings the user's decks to `count` with copies of those made through the routes, written
    straight into the database: each with keys of its own, a creation time of its own and a
    numbered title, its slides copied with it (their content titles numbered too)."""
    with sqlite3.connect(db_path) as c:
        made = c.execute("SELECT id FROM presentations ORDER BY created_at, id").fetchall()
        have = len(made)
        if have >= count or not made:
            return have
        deck_columns = [r[1] for r in c.execute("PRAGMA table_info(presentations)")]
        slide_columns = [r[1] for r in c.execute("PRAGMA table_info(slides)")]
        quoted = lambda names: ", ".join(f'"{n}"' for n in names)
        base = datetime.datetime(2026, 1, 1)
        for n in range(have, count):
            (source,) = made[n % len(made)]
            deck = uuid.uuid4().hex
            stamp = (base + datetime.timedelta(seconds=n)).strftime("%Y-%m-%d %H:%M:%S.%f")
            picked = [{"id": "?", "created_at": "?", "updated_at": "?", "title": "title || ?"}.get(col, f'"{col}"')
                      for col in deck_columns]
            params = [{"id": deck, "created_at": stamp, "updated_at": stamp, "title": f" {n}"}[col]
                      for col in deck_columns if col in ("id", "created_at", "updated_at", "title")]
            c.execute(f"INSERT INTO presentations ({quoted(deck_columns)}) SELECT {', '.join(picked)} "
                      "FROM presentations WHERE id = ?", params + [source])
            for (slide,) in c.execute("SELECT id FROM slides WHERE presentation = ?", (source,)).fetchall():
                # Each copy's content is a text of its own (its title numbered), as every deck's
                # is: a list of copies would otherwise meet the same few texts again and again.
                picked = [{"id": "?", "presentation": "?", "content": "replace(content, '{\"title\": \"', ?)"}
                          .get(col, f'"{col}"') for col in slide_columns]
                params = [{"id": uuid.uuid4().hex, "presentation": deck, "content": f'{{"title": "{n} '}[col]
                          for col in slide_columns if col in ("id", "presentation", "content")]
                c.execute(f"INSERT INTO slides ({quoted(slide_columns)}) SELECT {', '.join(picked)} "
                          "FROM slides WHERE id = ?", params + [slide])
        fold_log(c)
    return count


def main():
    args = [a for a in sys.argv[1:] if a != "--copies"]
    copies = "--copies" in sys.argv
    url, cookie, db_path = args[:3]
    count = int(args[3]) if len(args) > 3 else 50
    if copies:
        # Up to ROUTE_DECKS made through the routes, the rest copies of them.
        main_routes(url, cookie, db_path, min(count, ROUTE_DECKS))
        print(copy_decks(db_path, count))
        return
    main_routes(url, cookie, db_path, count)
    print(count)


def main_routes(url, cookie, db_path, total):
    """Makes decks through the routes until the database holds `total`."""
    with sqlite3.connect(db_path) as c:
        (have,) = c.execute("SELECT COUNT(*) FROM presentations").fetchone()
    count = total - have
    if count <= 0:
        return
    rng = random.Random(7 + have)
    templates = []
    for name in sorted(os.listdir(os.path.join(ROOT, "templates"))):
        with open(os.path.join(ROOT, "templates", name, "template.json")) as f:
            templates.append(json.load(f))
    s = requests.Session()
    s.cookies.set("quorvalen_session", cookie)
    made = []
    for n in range(have, have + count):
        template = templates[n % len(templates)]
        r = s.post(url + BASE + "/create/blank")
        r.raise_for_status()
        deck = r.json()["id"]
        layouts = template["layouts"]
        slides = [{"id": str(uuid.uuid4()), "presentation": deck, "layout_group": template["id"],
                   "layout": layouts[(n + k) % len(layouts)]["id"], "index": k, "content": content(rng, k),
                   "speaker_note": text(rng, 20), "ui": layouts[(n + k) % len(layouts)]}
                  for k in range(rng.randint(5, 12))]
        r = s.patch(url + BASE + "/update", json={"id": deck, "title": text(rng, 4), "n_slides": len(slides),
                                                  "theme": template["theme"], "slides": slides})
        r.raise_for_status()
        made.append((deck, template))
    with sqlite3.connect(db_path) as c:
        for deck, template in made:
            c.execute("UPDATE presentations SET layout = ?, fonts = ?, tone = 'professional', verbosity = 'standard' "
                      "WHERE id = ?", (json.dumps(template), json.dumps(template.get("fonts")), uuid.UUID(deck).hex))
        fold_log(c)


if __name__ == "__main__":
    main()
