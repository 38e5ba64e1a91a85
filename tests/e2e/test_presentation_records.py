"""The presentation records routes over HTTP: listing, reading, copying, deleting, blank decks,
updates of a deck and of one slide, content edits with an export, and owner scoping (another
user's deck is not found, and a slide can never be moved into someone else's deck)."""
import json
import os
import urllib.parse
import uuid

import pytest

from auth_support import COOKIE, db, insert_user, login, setup_admin, user_id_of

BASE = "/api/v1/ppt/presentation"
CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"


def blank(server, **kw):
    r = server.post(BASE + "/create/blank", **kw)
    assert r.status_code == 201, r.text
    return r.json()


def slide_body(deck_id, index, **extra):
    return {"presentation": deck_id, "layout_group": "g", "layout": "l", "index": index,
            "content": {"n": index}, **extra}


def stored_slides(server, deck_id):
    with db(server) as c:
        rows = c.execute('SELECT id, "index", html_content FROM slides WHERE presentation = ? ORDER BY "index"',
                         (uuid.UUID(deck_id).hex,)).fetchall()
    return [(str(uuid.UUID(i)), idx, html) for i, idx, html in rows]


def template_layout():
    with open(os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "templates", "general", "template.json")) as f:
        return json.load(f)["layouts"][0]


def insert_template_deck(server, n_slides, owner=None):
    """A deck made from a template (its layout payload holds the template's layouts)."""
    deck = uuid.uuid4()
    layout = template_layout()
    payload = {"layouts": [layout], "name": "general", "template_id": "general", "icon_type": "bold",
               "icon_weight": "bold"}
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, owner_id, version, content, n_slides, language, title, created_at, "
                  "updated_at, layout, generation_mode) VALUES (?, ?, 'v1-standard', 'p', ?, 'English', 'Deck', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', ?, 'standard')",
                  (deck.hex, owner and uuid.UUID(owner).hex, n_slides, json.dumps(payload)))
        for i in range(n_slides):
            c.execute('INSERT INTO slides (id, owner_id, presentation, layout_group, layout, "index", content, ui) '
                      "VALUES (?, ?, ?, 'general', ?, ?, ?, ?)",
                      (uuid.uuid4().hex, owner and uuid.UUID(owner).hex, deck.hex, layout["id"], i,
                       json.dumps({"hero": {"title": f"Old title {i}"}}), json.dumps(layout)))
    return str(deck)


@pytest.fixture
def open_server(shared_server):
    # The tests work on decks of their own; the one that lists every deck starts its own server.
    return shared_server


def test_blank_deck_read_list_and_delete(server):
    s = server
    deck = blank(s)
    assert list(deck) == ["id", "version", "content", "n_slides", "language", "title", "created_at", "updated_at",
                          "tone", "verbosity", "slides", "fonts", "theme", "generation_mode", "type",
                          "community_design_ids"]
    assert (deck["version"], deck["content"], deck["n_slides"], deck["language"], deck["title"], deck["type"]) == \
        ("v2-standard", "", 1, "English", "Untitled Presentation", "standard")
    [slide] = deck["slides"]
    assert (slide["layout_group"], slide["layout"], slide["index"], slide["content"], slide["speaker_note"]) == \
        ("blank", "__blank_slide__", 0, {}, "")
    assert slide["ui"] == {"id": "__blank_slide__", "description": "Empty slide.", "background": "#FFFFFF",
                           "components": [], "elements": [
                               {"type": "vector", "shape": "polygon",
                                "points": [{"x": 0, "y": 0}, {"x": 1280, "y": 0}, {"x": 1280, "y": 720},
                                           {"x": 0, "y": 720}],
                                "closed": True, "fill": {"color": "#FFFFFF"}, "decorative": True}]}
    assert "owner_id" not in slide and "layout" not in deck
    assert s.get(f"{BASE}/{deck['id']}").json() == deck

    # A deck whose generation stored no slide yet is listed only without slides.
    empty = insert_template_deck(s, 0)
    listed = s.get(BASE + "/all").json()
    assert [d["id"] for d in listed] == [deck["id"]]
    assert [len(d["slides"]) for d in listed] == [1]
    without = s.get(BASE + "/all", params={"include_slides": "false"}).json()
    assert [d["id"] for d in without] == [deck["id"], empty], "newest first"
    assert all(d["slides"] == [] for d in without)
    assert [d["id"] for d in s.get(BASE + "/all", params={"version": "v1-standard", "include_slides": "0"}).json()] == [empty]
    r = s.get(BASE + "/all", params={"version": "v3"})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["query", "version"]

    assert s.request("DELETE", f"{BASE}/{deck['id']}").status_code == 204
    assert s.get(f"{BASE}/{deck['id']}").json() == {"detail": "Presentation not found"}
    assert stored_slides(s, deck["id"]) == [], "slides go with their deck"
    assert s.request("DELETE", f"{BASE}/{deck['id']}").status_code == 404


def template_layouts():
    """The layouts of every template in the tree, a varied set of real slide trees."""
    root = os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "templates")
    layouts = []
    for name in sorted(os.listdir(root)):
        with open(os.path.join(root, name, "template.json")) as f:
            layouts += json.load(f)["layouts"]
    return layouts


# Values whose text form is easy to get wrong: floats in their shortest form, integers at their
# limits, text beyond the BMP, separators and control characters that must be escaped.
AWKWARD = {"title": "Été 🚀 \u2028 \"quoted\" \\ back\tslash \u0001", "ratio": 25.0, "tiny": 1e-05, "huge": 1e+16,
           "neg_zero": -0.0, "big": 2 ** 63 - 1, "small": -(2 ** 63), "nested": [[], {}, [None, True, False]],
           "keys": {"z": 1, "a": 2, "m": 3}}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def test_the_list_shows_each_deck_as_its_own_page_does_damaged_rows_included(server):
    s = server
    layouts = template_layouts()
    decks = []
    for n in range(12):
        deck = blank(s)["id"]
        picked = [layouts[(3 * n + k) % len(layouts)] for k in range(1 + n % 3)]
        slides = [slide_body(deck, 0 if (k == 0 or n == 5) else k, id=str(uuid.uuid4()), ui=layout,
                             content={**AWKWARD, "n": n, "k": k}, speaker_note=None if n % 2 else "note",
                             properties=None if n % 4 else {"zoom": 1.5})
                  for k, layout in enumerate(picked)]
        theme = {"name": f"t{n}", "colors": {"primary": "#112233"}, "scale": 0.75} if n % 3 else None
        r = s.request("PATCH", BASE + "/update", json={"id": deck, "title": AWKWARD["title"] if n == 2 else f"D{n}",
                                                      "theme": theme, "slides": slides})
        assert r.status_code == 200, r.text
        decks.append(deck)
    decks.append(insert_template_deck(s, 2))

    # Rows whose stored JSON text was damaged outside the server: one deck's theme, and the
    # first slide of another.
    broken_theme, broken_slide = decks[3], decks[4]
    with db(s) as c:
        c.execute("UPDATE presentations SET theme = ? WHERE id = ?", ('{"name": "cut', uuid.UUID(broken_theme).hex))
        c.execute('UPDATE slides SET ui = ? WHERE presentation = ? AND "index" = 0',
                  ("[1, 2", uuid.UUID(broken_slide).hex))
        # Text in another form than the server writes (another tool's spacing, raw UTF-8, other
        # number forms, a repeated key) is still shown as the value it holds.
        c.execute("UPDATE presentations SET theme = ? WHERE id = ?",
                  ('{"name":"ü","scale":1.50,"big":1E3,"k":1,"k":2,"esc":"\\u00e9\\/"}', uuid.UUID(decks[6]).hex))
        c.execute('UPDATE slides SET content = ? WHERE presentation = ? AND "index" = 0',
                  ('  {"t" : "\\ud83d\\ude00", "n": -0}  ', uuid.UUID(decks[7]).hex))

    def page(deck, only_first):
        shown = s.get(f"{BASE}/{deck}").json()
        shown["slides"] = [x for x in shown["slides"] if x["index"] == 0] if only_first else []
        return shown

    # A damaged member shows as its text, on the page as in the list: the row stays in its
    # owner's list.
    assert s.get(f"{BASE}/{broken_theme}").json()["theme"] == '{"name": "cut'
    for params in ({}, {"include_slides": "false"}):
        r = s.get(BASE + "/all", params=params)
        assert r.status_code == 200 and r.headers["content-type"] == "application/json"
        listed = r.json()
        ids = list(dict.fromkeys(d["id"] for d in listed))
        assert set(ids) == set(decks), params
        stamps = [d["created_at"] for d in listed]
        assert stamps == sorted(stamps, reverse=True), "newest first"
        if not params:
            assert [d["id"] for d in listed].count(decks[5]) == 3, "listed once per slide at index 0"
        pages = [page(deck, not params) for deck in ids]
        if not params:
            pages = [dict(p, slides=[x]) for p in pages for x in p["slides"]]
        # The bytes, not only the values: the list writes each deck in the same text as its page.
        assert r.content == ("[" + ",".join(compact(p) for p in pages) + "]").encode(), params
    log = s.output()
    assert f"deck {uuid.UUID(broken_theme).hex}: stored theme is not JSON; listed with it as its text" in log
    assert "stored ui is not JSON; listed with it as its text" in log
    assert f"presentations {uuid.UUID(broken_theme).hex}: stored theme is not JSON; shown as its text" in log


@pytest.mark.parametrize("method,path", [("GET", "/{}"), ("DELETE", "/{}"), ("POST", "/{}/duplicate"),
                                         ("POST", "/{}/export")])
def test_malformed_and_missing_ids(open_server, method, path):
    r = open_server.request(method, BASE + path.format("not-a-uuid"))
    assert r.status_code == 422
    assert r.json()["detail"][0]["type"] == "uuid_parsing" and r.json()["detail"][0]["loc"] == ["path", "id"]
    r = open_server.request(method, BASE + path.format(uuid.uuid4()))
    assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"})


def test_duplicate_copies_title_and_slides_with_new_ids(open_server):
    s = open_server
    deck = insert_template_deck(s, 3)
    copy = s.post(f"{BASE}/{deck}/duplicate").json()
    source = s.get(f"{BASE}/{deck}").json()
    assert copy["title"] == "Deck (Copy)" and copy["id"] != deck
    assert [x["content"] for x in copy["slides"]] == [x["content"] for x in source["slides"]]
    assert not {x["id"] for x in copy["slides"]} & {x["id"] for x in source["slides"]}
    assert all(x["presentation"] == copy["id"] for x in copy["slides"])
    assert s.get(f"{BASE}/{deck}").json() == source, "the source is untouched"

    untitled = blank(s)
    with db(s) as c:
        c.execute("UPDATE presentations SET title = NULL WHERE id = ?", (uuid.UUID(untitled["id"]).hex,))
    assert s.post(f"{BASE}/{untitled['id']}/duplicate").json()["title"] is None


def test_update_fields_theme_and_limits(open_server):
    s = open_server
    deck = blank(s)
    theme = {"name": "T", "data": {"colors": {"primary": "#112233"}}}

    def update(**body):
        return s.request("PATCH", BASE + "/update", json={"id": deck["id"], **body})

    r = update(title="New", theme=theme, n_slides=4)
    assert r.status_code == 200, r.text
    assert (r.json()["title"], r.json()["theme"], r.json()["n_slides"], r.json()["slides"]) == ("New", theme, 4, [])
    assert len(stored_slides(s, deck["id"])) == 1, "without slides the stored ones stay"
    assert update(theme={}).json()["theme"] == theme, "an empty object keeps the theme"
    assert update(title="").json()["title"] == "New", "an empty title is not stored"
    assert update(title="Only title").json()["theme"] is None, "absence clears the theme"
    assert s.get(f"{BASE}/{deck['id']}").json()["theme"] is None

    for body, detail in [({"n_slides": 0}, "Number of slides must be greater than 0"),
                         ({"n_slides": 51}, "Number of slides cannot be greater than 50"),
                         ({"slides": [slide_body(deck["id"], i) for i in range(51)]},
                          "Number of slides cannot be greater than 50")]:
        r = update(**body)
        assert (r.status_code, r.json()) == (400, {"detail": detail})
    assert s.request("PATCH", BASE + "/update", json={"id": str(uuid.uuid4())}).status_code == 404
    r = s.request("PATCH", BASE + "/update", json={"id": "x"})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["body", "id"]


def test_update_replaces_slides_only_with_the_decks_own(open_server):
    s = open_server
    deck = blank(s)
    other = blank(s)
    own_id = deck["slides"][0]["id"]
    other_slide = other["slides"][0]["id"]
    before = stored_slides(s, deck["id"])

    for slides, status, detail in [
        ([slide_body(other["id"], 0)], 400, "Slide does not belong to the supplied presentation"),
        ([slide_body(deck["id"], 0, id=other_slide)], 400, "Slide does not belong to the supplied presentation"),
        ([slide_body(deck["id"], 0, id=own_id), slide_body(deck["id"], 1, id=own_id)], 400, "Slide IDs must be unique"),
        ([slide_body("nope", 0)], 422, "Slide and presentation IDs must be valid UUIDs"),
        ([slide_body(deck["id"], 0, id="nope")], 422, "Slide and presentation IDs must be valid UUIDs"),
    ]:
        r = s.request("PATCH", BASE + "/update", json={"id": deck["id"], "title": "changed", "slides": slides})
        assert (r.status_code, r.json()) == (status, {"detail": detail}), slides
        assert stored_slides(s, deck["id"]) == before and s.get(f"{BASE}/{deck['id']}").json()["title"] == \
            "Untitled Presentation", "nothing changes"
    assert stored_slides(s, other["id"])[0][0] == other_slide

    # A script that cannot be kept is named, and nothing changes.
    with_script = [slide_body(deck["id"], 0, id=own_id, html_content="<p>a</p><script>alert(1)</script>")]
    r = s.request("PATCH", BASE + "/update", json={"id": deck["id"], "title": "changed", "slides": with_script})
    assert r.status_code == 422 and "`alert(1)` was left out" in r.json()["detail"], r.text
    assert stored_slides(s, deck["id"]) == before

    new_id = str(uuid.uuid4())
    slides = [slide_body(deck["id"], 0, id=own_id, html_content="<p onclick=\"x()\">a</p>"),
              slide_body(None, 1, id=new_id), {k: v for k, v in slide_body(deck["id"], 2).items()
                                                if k != "presentation"}]
    r = s.request("PATCH", BASE + "/update", json={"id": deck["id"], "slides": slides})
    assert r.status_code == 200, r.text
    answered = r.json()["slides"]
    assert [x["index"] for x in answered] == [0, 1, 2]
    assert [x["id"] for x in answered[:2]] == [own_id, new_id]
    assert all(x["presentation"] == deck["id"] for x in answered)
    assert answered[0]["html_content"] == "<p>a</p>"
    assert stored_slides(s, deck["id"]) == [(x["id"], x["index"], x["html_content"]) for x in answered]


def test_slide_update(open_server):
    s = open_server
    a, b = blank(s), blank(s)
    slide = a["slides"][0]
    changed = {**slide, "layout": "other", "index": 9, "content": {"x": 1}, "speaker_note": "note",
               "html_content": '<section class="' + CANVAS + '"><a href="javascript:alert(1)" onclick="y()">go</a>'
                               '<iframe src="https://example.com"></iframe></section>'}
    r = s.request("PATCH", BASE + "/slide_update", json={"slide": changed})
    assert r.status_code == 200, r.text
    got = r.json()
    assert (got["layout"], got["index"], got["content"], got["speaker_note"]) == ("other", 0, {"x": 1}, "note")
    assert got["html_content"] == '<section class="' + CANVAS + '"><a>go</a></section>'
    assert s.get(f"{BASE}/{a['id']}").json()["slides"][0] == got

    for body, status, detail in [
        ({**changed, "presentation": b["id"]}, 400, "Slide does not belong to the supplied presentation"),
        ({**changed, "id": "not-a-uuid"}, 422, "Slide and presentation IDs must be valid UUIDs"),
        ({**changed, "presentation": 5}, 422, "Slide and presentation IDs must be valid UUIDs"),
        ({**changed, "id": str(uuid.uuid4())}, 404, "Slide not found"),
    ]:
        r = s.request("PATCH", BASE + "/slide_update", json={"slide": body})
        assert (r.status_code, r.json()) == (status, {"detail": detail})
    assert s.get(f"{BASE}/{a['id']}").json()["slides"][0] == got


def test_edit_and_derive_merge_content_and_export(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    deck = insert_template_deck(s, 5)
    before = s.get(f"{BASE}/{deck}").json()["slides"]
    r = s.post(BASE + "/edit", json={"presentation_id": deck, "export_as": "pdf", "slides": [
        {"index": 0, "content": {"hero": {"title": "Fresh title"}}},
        {"index": 0, "content": {"hero": {"title": "ignored second entry"}}},
        {"index": 7, "content": {"hero": {"title": "no such slide"}}}]})
    assert r.status_code == 200, r.text
    answer = r.json()
    assert answer["presentation_id"] == deck and answer["edit_path"] == f"/presentation?id={deck}"
    with open(answer["path"], "rb") as f:
        assert f.read(5) == b"%PDF-"
    after = s.get(f"{BASE}/{deck}").json()["slides"]
    assert len(after) == 5
    assert after[0]["id"] != before[0]["id"] and after[0]["content"] == {"hero": {"title": "Fresh title"}}
    assert "Fresh title" in json.dumps(after[0]["ui"]) and "Old title" not in json.dumps(after[0]["ui"])
    assert after[1:] == before[1:], "slides without an entry stay as they were"

    r = s.post(BASE + "/derive", json={"presentation_id": deck, "slides": [{"index": 1, "content": {"hero": {"title": "Derived"}}}]})
    assert r.status_code == 200, r.text
    derived_id = r.json()["presentation_id"]
    assert derived_id != deck and r.json()["edit_path"] == f"/presentation?id={derived_id}"
    with open(r.json()["path"], "rb") as f:
        assert f.read(2) == b"PK", "a PPTX by default"
    derived = s.get(f"{BASE}/{derived_id}").json()
    assert derived["title"] == "Deck"
    assert [x["content"]["hero"]["title"] for x in derived["slides"]] == \
        ["Fresh title", "Derived", "Old title 2", "Old title 3", "Old title 4"]
    assert "Derived" in json.dumps(derived["slides"][1]["ui"])
    assert s.get(f"{BASE}/{deck}").json()["slides"] == after, "the source stays"

    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pptx"})
    assert r.status_code == 200, r.text
    with open(r.json()["path"], "rb") as f:
        assert f.read(2) == b"PK"
    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "docx"})
    assert r.status_code == 422
    assert s.post(BASE + "/edit", json={"presentation_id": str(uuid.uuid4()), "slides": []}).status_code == 404


def test_another_users_decks_are_not_found(make_server):
    s = make_server()
    setup_admin(s)
    insert_user(s, "bob", "password123")
    alice = {COOKIE: login(s)[0]}
    bob = {COOKIE: login(s, "bob", "password123")[0]}
    deck = blank(s, cookies=alice)
    slide = deck["slides"][0]
    mine = blank(s, cookies=bob)
    not_found = {"detail": "Presentation not found"}

    assert s.get(f"{BASE}/{deck['id']}", cookies=bob).json() == not_found
    assert s.request("DELETE", f"{BASE}/{deck['id']}", cookies=bob).json() == not_found
    assert s.post(f"{BASE}/{deck['id']}/duplicate", cookies=bob).json() == not_found
    assert s.post(f"{BASE}/{deck['id']}/export", cookies=bob).json() == not_found
    assert s.request("PATCH", BASE + "/update", json={"id": deck["id"], "title": "x"}, cookies=bob).json() == not_found
    r = s.request("PATCH", BASE + "/slide_update", json={"slide": {**slide, "content": {"x": 1}}}, cookies=bob)
    assert (r.status_code, r.json()) == (404, {"detail": "Slide not found"})
    # Taking alice's slide id into bob's own deck is refused, and her slide stays hers.
    r = s.request("PATCH", BASE + "/update", cookies=bob,
                  json={"id": mine["id"], "slides": [slide_body(mine["id"], 0, id=slide["id"])]})
    assert (r.status_code, r.json()) == (400, {"detail": "Slide does not belong to the supplied presentation"})
    assert [d["id"] for d in s.get(BASE + "/all", cookies=bob).json()] == [mine["id"]]
    assert s.get(f"{BASE}/{deck['id']}", cookies=alice).json() == deck

    # An export reads the deck through the API as the caller.
    r = s.post(f"{BASE}/{deck['id']}/export", json={"export_as": "pdf"}, cookies=alice)
    assert r.status_code == 200, r.text
    path = r.json()["path"]
    # In a folder of the deck's own under its owner's exports, named by the deck's title.
    assert path.endswith(f"/exports/users/{user_id_of(s, 'admin')}/{deck['id']}/Untitled Presentation.pdf"), path
    with open(path, "rb") as f:
        assert f.read(5) == b"%PDF-"
    # Served under /app_data to its owner alone.
    url = "/app_data/" + os.path.relpath(path, os.path.realpath(s.env["APP_DATA_DIRECTORY"]))
    served = s.get(url, cookies=alice)
    assert served.status_code == 200 and served.content.startswith(b"%PDF-"), url
    assert s.get(url, cookies=bob).status_code in (403, 404)

    # A title with a right-to-left override, zero-width and escape-like text names a file that
    # shows as it reads and that its owner can download.
    title = "Q4\u202Egnp.exe\u200B plan 50%2e%41"
    assert s.request("PATCH", BASE + "/update", json={"id": deck["id"], "title": title}, cookies=alice).status_code == 200
    r = s.post(f"{BASE}/{deck['id']}/export", json={"export_as": "pdf"}, cookies=alice)
    assert r.status_code == 200, r.text
    name = os.path.basename(r.json()["path"])
    assert name == "Q4gnp.exe plan 50_2e_41.pdf", name
    url = "/app_data/" + urllib.parse.quote(os.path.relpath(r.json()["path"], os.path.realpath(s.env["APP_DATA_DIRECTORY"])))
    served = s.get(url, cookies=alice)
    assert served.status_code == 200 and served.content.startswith(b"%PDF-"), url


def test_routes_are_documented(open_server):
    paths = open_server.get("/openapi.json").json()["paths"]
    for path, method in [("/all", "get"), ("/{id}", "get"), ("/{id}", "delete"), ("/{id}/duplicate", "post"),
                         ("/{id}/export", "post"), ("/create/blank", "post"), ("/update", "patch"),
                         ("/slide_update", "patch"), ("/edit", "post"), ("/derive", "post")]:
        assert method in paths[BASE + path], (path, method)
