"""Seeds the deck-list benchmark: N decks (default 50) of the signed-in user, made through the
server's own routes (a blank deck, then PATCH /update with a title, the template's theme and
5 to 12 slides whose trees are the layouts of templates/), then given what a generated deck
carries besides (the template's layout payload of about 50 kB, its fonts, tone and verbosity)
straight in the database, as generation would have stored them.

    python3 seed_decks.py <base url> <session cookie> <fastapi.db> [N]
"""
import json
import os
import random
import sqlite3
import sys
import uuid

import requests

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BASE = "/api/v1/ppt/presentation"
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


def main():
    url, cookie, db_path = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    rng = random.Random(7)
    templates = []
    for name in sorted(os.listdir(os.path.join(ROOT, "templates"))):
        with open(os.path.join(ROOT, "templates", name, "template.json")) as f:
            templates.append(json.load(f))
    s = requests.Session()
    s.cookies.set("quorvalen_session", cookie)
    made = []
    for n in range(count):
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
    print(count)


if __name__ == "__main__":
    main()
