"""The step-by-step generation road over HTTP against the fake model server: create, the
outline (read, replace, stream), prepare and the slide stream, with their exact event frames,
their refusals before a stream starts, and what each step stores."""
import json
import os
import sqlite3
import sys
import threading
import time
import uuid

import pytest
import requests

from generation_support import generation_env

CREATE = "/api/v1/ppt/presentation/create"
PREPARE = "/api/v1/ppt/presentation/prepare"
SLIDE_STREAM = "/api/v1/ppt/presentation/stream/"
OUTLINES = "/api/v1/ppt/outlines/"
OUTLINE_STREAM = "/api/v1/ppt/outlines/stream/"
OUTLINE_PROMPT_MARK = "Generation Settings (authoritative):"
SLIDE_CONTENT_MARK = "# Slide Number:"


@pytest.fixture
def fake(shared_fake):
    return shared_fake


@pytest.fixture(scope="module")
def module_server(make_module_server, module_fake):
    # Every test works on decks of its own, so one server serves them all.
    return make_module_server(env=generation_env(module_fake))


@pytest.fixture
def server(module_server, fake):
    return module_server


def frames_of(raw):
    """The frames of an event stream body, each checked to be in the one exact frame form."""
    assert raw.endswith("\n\n"), raw[-200:]
    frames = []
    for text in raw[:-2].split("\n\n"):
        head, data = text.split("\n", 1)
        assert head == "event: response"
        assert data.startswith("data: ")
        value = json.loads(data[len("data: "):])
        # Python's default JSON text is the stream's form: ", " and ": ", non-ASCII escaped.
        assert data == "data: " + json.dumps(value), data
        frames.append(value)
    return frames


def read_stream(server, path):
    r = server.get(path, timeout=120)
    assert r.status_code == 200, r.text
    assert r.headers["content-type"].startswith("text/event-stream")
    return frames_of(r.content.decode("ascii"))


def outline_answer(items, **extra):
    answer = {"kind": "json", "json": {"slides": [{"content": f"## Point {i + 1}\n\n- fact {i + 1}"} for i in range(items)]},
              "match": {"contains": OUTLINE_PROMPT_MARK}}
    answer.update(extra)
    return answer


def db(server):
    return sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db"))


def stored_row(server, presentation_id):
    with db(server) as c:
        c.row_factory = sqlite3.Row
        row = c.execute("SELECT * FROM presentations WHERE id = ?", (uuid.UUID(presentation_id).hex,)).fetchone()
    return dict(row)


def stored_slide_ids(server, presentation_id):
    with db(server) as c:
        rows = c.execute('SELECT id FROM slides WHERE presentation = ? ORDER BY "index"',
                         (uuid.UUID(presentation_id).hex,)).fetchall()
    return [str(uuid.UUID(r[0])) for r in rows]


def create(server, **body):
    r = server.post(CREATE, json={"content": "Renewable energy in cities", **body})
    assert r.status_code == 200, r.text
    return r.json()


def prepared_deck(server, fake, slides=5, **body):
    deck = create(server, n_slides=slides, **body)
    fake.script(outline_answer(slides))
    frames = read_stream(server, OUTLINE_STREAM + deck["id"])
    assert frames[-1]["type"] == "complete", frames[-1]
    outline = server.get(OUTLINES + deck["id"]).json()
    r = server.post(PREPARE, json={"presentation_id": deck["id"], "outlines": outline["slides"], "layout": "general"})
    assert r.status_code == 200, r.text
    return deck


# ----- create ---------------------------------------------------------------------------------

def test_create_stores_the_request_options_and_nothing_generated(server):
    deck = create(server, content="  A prompt  ", n_slides=7, language="  German ", tone="funny", verbosity="concise",
                  instructions="Keep it short", include_table_of_contents=True, web_search=True)
    assert "owner_id" not in deck
    assert deck["version"] == "v2-standard"
    assert deck["content"] == "  A prompt  " and deck["n_slides"] == 7 and deck["language"] == "German"
    assert (deck["tone"], deck["verbosity"], deck["instructions"]) == ("funny", "concise", "Keep it short")
    assert (deck["include_table_of_contents"], deck["include_title_slide"], deck["web_search"]) == (True, True, True)
    assert deck["generation_mode"] == "standard"
    for empty in ("outlines", "layout", "structure", "title", "theme", "fonts", "file_paths", "community_design_ids"):
        assert deck[empty] is None, empty
    row = stored_row(server, deck["id"])
    assert row["n_slides"] == 7 and row["language"] == "German" and row["outlines"] is None

    bare = create(server, content="")
    assert bare["n_slides"] == 0 and bare["language"] == ""


def test_create_keeps_confined_file_paths(server):
    # Where uploads are kept: the data folder's shared area.
    folder = os.path.join(server.env["APP_DATA_DIRECTORY"], "shared_temp", "uploads")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "notes.txt")
    with open(path, "w") as f:
        f.write("Solar panels on roofs.")
    deck = create(server, file_paths=[os.path.join(folder, ".", "notes.txt")])
    assert deck["file_paths"] == [os.path.realpath(path)]


@pytest.mark.parametrize("body, status, detail", [
    ({"n_slides": 0}, 400, "Number of slides must be greater than 0"),
    ({"n_slides": 51}, 400, "Number of slides cannot be greater than 50"),
    ({"n_slides": 2, "include_table_of_contents": True}, 400,
     "Number of slides cannot be less than 3 if table of contents is included"),
    ({"community_design_ids": [0]}, 422, "Community reference IDs must be positive integers"),
    ({"community_design_ids": [1, 2, 3, 4]}, 422, "A maximum of 3 community references can be used"),
    ({"community_design_ids": [2, 2]}, 400, "Community references are available only in Smart mode"),
    ({"content": "  ", "generation_mode": "smart"}, 400, "A prompt, document, or community reference is required"),
    ({"file_paths": ["/etc/passwd"]}, 400, "File path must stay within the temp directory"),
    ({"file_paths": ["{tmp}/missing.pdf"]}, 404, "File not found"),
])
def test_create_refusals(server, body, status, detail):
    if "file_paths" in body:
        shared = os.path.join(server.env["APP_DATA_DIRECTORY"], "shared_temp")
        body = {"file_paths": [p.replace("{tmp}", shared) for p in body["file_paths"]]}
    r = server.post(CREATE, json={"content": "x", **body})
    assert (r.status_code, r.json()) == (status, {"detail": detail})


def test_create_community_references(make_server, fake):
    on = make_server(env=generation_env(fake))
    deck = create(on, content=" ", generation_mode="smart", community_design_ids=[5, 2, 5])
    assert deck["community_design_ids"] == [5, 2] and deck["generation_mode"] == "smart"
    off = make_server(env=generation_env(fake, QUORVALEN_COMMUNITY_ENABLED="off"))
    r = off.post(CREATE, json={"content": "x", "generation_mode": "smart", "community_design_ids": [1]})
    assert (r.status_code, r.json()) == (422, {"detail": "Community references are disabled"})


# ----- outline --------------------------------------------------------------------------------

def test_outline_stream_event_sequence(server, fake):
    deck = create(server, n_slides=5)
    fake.script(outline_answer(5, split_seed=11))
    frames = read_stream(server, OUTLINE_STREAM + deck["id"])

    call = next(r for r in fake.requests() if OUTLINE_PROMPT_MARK in json.dumps(r["body"]))
    pieces = call["pieces"]
    assert len(pieces) > 10
    expected = [{"type": "status", "status": "Preparing your presentation outline"},
                {"type": "status", "status": "Drafting your presentation outline"}]
    expected += [{"type": "chunk", "chunk": p} for p in pieces]
    assert frames[:-1] == expected
    complete = frames[-1]
    assert complete["type"] == "complete" and list(complete) == ["type", "presentation"]
    stored = complete["presentation"]
    assert "owner_id" not in stored and stored["id"] == deck["id"]
    assert stored["outlines"] == json.loads("".join(pieces))
    # The first item's heading line, without its marks: "## Point 1\n\n- fact 1" gives "Point 1".
    assert stored["title"] == "Point 1"
    assert stored["n_slides"] == 5
    assert server.get(OUTLINES + deck["id"]).json() == stored["outlines"]


def test_outline_stream_asks_for_room_for_the_table_of_contents(server, fake):
    deck = create(server, n_slides=10, include_table_of_contents=True)
    fake.script(outline_answer(11))
    frames = read_stream(server, OUTLINE_STREAM + deck["id"])
    assert frames[-1]["type"] == "complete"
    assert len(frames[-1]["presentation"]["outlines"]["slides"]) == 9
    assert frames[-1]["presentation"]["n_slides"] == 10
    call = next(r for r in fake.requests() if OUTLINE_PROMPT_MARK in json.dumps(r["body"]))
    schema = call["body"]["response_format"]["json_schema"]["schema"]
    assert schema["properties"]["slides"]["minItems"] == 9

    short = create(server, n_slides=10, include_table_of_contents=True)
    fake.script(outline_answer(8))
    frames = read_stream(server, OUTLINE_STREAM + short["id"])
    assert frames[-1] == {"type": "error", "detail":
                          "Failed to generate presentation outlines with requested number of slides. Please try again."}
    assert stored_row(server, short["id"])["outlines"] is None


def test_outline_stream_takes_the_count_from_the_model(server, fake):
    deck = create(server)
    fake.script(outline_answer(4))
    frames = read_stream(server, OUTLINE_STREAM + deck["id"])
    assert frames[-1]["presentation"]["n_slides"] == 4
    assert stored_row(server, deck["id"])["n_slides"] == 4


@pytest.mark.parametrize("answer, detail", [
    ({"kind": "http_error", "status": 429, "message": "slow down"}, None),
    ({"kind": "text", "text": "no outline here"},
     "Failed to generate presentation outlines. Please try again. Expecting value: the answer holds no readable JSON"),
    ({"kind": "json", "json": [1, 2]},
     "Failed to generate presentation outlines. Please try again. Expecting object: the answer is a JSON array"),
    ({"kind": "json", "json": {"title": "no slides"}}, "Failed to generate presentation outlines. Please try again."),
])
def test_outline_stream_failures_end_with_one_error(server, fake, answer, detail):
    deck = create(server)
    fake.script({**answer, "match": {"contains": OUTLINE_PROMPT_MARK}})
    frames = read_stream(server, OUTLINE_STREAM + deck["id"])
    assert [f["type"] for f in frames[:-1]] == ["status", "status"] + ["chunk"] * (len(frames) - 3)
    assert frames[-1]["type"] == "error" and set(frames[-1]) == {"type", "detail"}
    if detail is not None:
        assert frames[-1]["detail"] == detail
    else:
        assert frames[-1]["detail"]
    assert stored_row(server, deck["id"])["outlines"] is None


def test_outline_read_and_replace(server):
    deck = create(server, n_slides=3)
    assert server.get(OUTLINES + deck["id"]).json() == {"slides": []}
    outline = {"slides": [{"content": "# Page 1 Wind power"}, {"content": "Solar"}]}
    r = server.request("PUT", OUTLINES + deck["id"], json=outline)
    assert r.status_code == 200 and r.json() == outline
    row = stored_row(server, deck["id"])
    assert (row["n_slides"], row["title"], json.loads(row["outlines"])) == (2, "Wind power", outline)
    assert server.get(OUTLINES + deck["id"]).json() == outline
    too_many = {"slides": [{"content": "x"}] * 51}
    assert server.request("PUT", OUTLINES + deck["id"], json=too_many).status_code == 422


@pytest.mark.parametrize("method, path", [
    ("GET", OUTLINES), ("PUT", OUTLINES), ("GET", OUTLINE_STREAM), ("GET", SLIDE_STREAM)])
def test_unknown_deck_is_404_before_any_event(server, method, path):
    r = server.request(method, path + str(uuid.uuid4()), json={"slides": []})
    assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"})


# ----- prepare --------------------------------------------------------------------------------

def test_prepare_stores_layouts_structure_and_clears_the_language(server, fake):
    deck = create(server, n_slides=4, language="French")
    outline = [{"content": f"Item {i}"} for i in range(4)]
    answers = []
    for layout in ("general", "custom-general", " custom- general "):
        r = server.post(PREPARE, json={"presentation_id": deck["id"], "outlines": outline, "layout": layout,
                                       "title": "Chosen"})
        assert (r.status_code, r.json()) == (200, {"presentation_id": deck["id"]})
        row = stored_row(server, deck["id"])
        answers.append(json.loads(row["layout"])["template_id"])
        assert row["language"] == "" and row["title"] == "Chosen" and row["n_slides"] == 4
        assert json.loads(row["outlines"]) == {"slides": outline}
        picks = json.loads(row["structure"])["slides"]
        layouts = json.loads(row["layout"])["layouts"]
        assert len(picks) == 4 and all(0 <= p < len(layouts) for p in picks)
    assert answers == ["general"] * 3
    # The title as given: absent or null keeps the stored one, an empty one is stored and clears it.
    for extra, title in [({}, "Chosen"), ({"title": None}, "Chosen"), ({"title": ""}, ""), ({"title": "Next"}, "Next")]:
        r = server.post(PREPARE, json={"presentation_id": deck["id"], "outlines": outline, "layout": "general", **extra})
        assert r.status_code == 200, r.text
        assert stored_row(server, deck["id"])["title"] == title, extra


def test_prepare_inserts_table_of_contents(server, fake):
    deck = create(server, n_slides=10, include_table_of_contents=True)
    outline = [{"content": f"## Part {i}"} for i in range(9)]
    r = server.post(PREPARE, json={"presentation_id": deck["id"], "outlines": outline, "layout": "general"})
    assert r.status_code == 200, r.text
    row = stored_row(server, deck["id"])
    stored = json.loads(row["outlines"])["slides"]
    picks = json.loads(row["structure"])["slides"]
    assert len(stored) == len(picks) == 10
    assert "Page number" in stored[1]["content"] and row["title"] is None


@pytest.mark.parametrize("body, status, detail", [
    ({"outlines": []}, 400, "Outlines are required"),
    ({"outlines": [{"content": "x"}] * 51}, 400, "Number of outlines cannot be greater than 50"),
    ({"presentation_id": str(uuid.uuid4())}, 404, "Presentation not found"),
    ({"layout": " custom- "}, 400, "Template id is required"),
    ({"layout": "no-such-template"}, 404, "Template layout not found"),
])
def test_prepare_refusals(server, body, status, detail):
    deck = create(server)
    full = {"presentation_id": deck["id"], "outlines": [{"content": "x"}], "layout": "general", **body}
    r = server.post(PREPARE, json=full)
    assert (r.status_code, r.json()) == (status, {"detail": detail})


# ----- slide stream ---------------------------------------------------------------------------

def check_slide_stream_sequence(frames, count):
    """The order of the Part: opening chunk, one chunk per slide with earlier slides' asset
    events between them, the closing chunk, the remaining asset events, complete."""
    assert frames[0] == {"type": "chunk", "chunk": '{ "slides": [ '}
    chunk_positions = [i for i, f in enumerate(frames) if f["type"] == "chunk"]
    assert len(chunk_positions) == count + 2
    closing = chunk_positions[-1]
    assert frames[closing] == {"type": "chunk", "chunk": " ] }"}
    assert frames[-1]["type"] == "complete" and list(frames[-1]) == ["type", "presentation"]
    announced = [f for f in frames if f["type"] == "slide_assets"]
    assert sorted(f["slide_index"] for f in announced) == list(range(count))
    seen_chunks = 0
    for f in frames[1:closing]:
        if f["type"] == "chunk":
            seen_chunks += 1
        else:
            assert f["type"] == "slide_assets" and f["slide_index"] < seen_chunks
    assert {f["type"] for f in frames[closing + 1:-1]} <= {"slide_assets"}
    return [frames[i]["chunk"] for i in chunk_positions[1:-1]], announced, frames[-1]["presentation"]


def test_slide_stream_event_sequence_and_stored_slides(server, fake):
    deck = prepared_deck(server, fake, slides=5)
    fake.script({"kind": "schema", "split_seed": 5, "times": 0})
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    chunks, announced, presentation = check_slide_stream_sequence(frames, 5)

    slides = presentation["slides"]
    assert [s["index"] for s in slides] == list(range(5))
    assert stored_slide_ids(server, deck["id"]) == [s["id"] for s in slides]
    picks = json.loads(stored_row(server, deck["id"])["structure"])["slides"]
    layouts = json.loads(stored_row(server, deck["id"])["layout"])["layouts"]
    for i, (text, slide) in enumerate(zip(chunks, slides)):
        streamed = json.loads(text)
        # One JSON object per chunk, written compactly with non-ASCII kept.
        assert text == json.dumps(streamed, separators=(",", ":"), ensure_ascii=False)
        assert list(streamed) == ["id", "presentation", "layout_group", "layout", "index", "content", "html_content",
                                  "speaker_note", "properties", "ui"]
        assert streamed["id"] == slide["id"] and streamed["presentation"] == deck["id"] and streamed["index"] == i
        assert streamed["layout_group"] == "general" and streamed["layout"] == layouts[picks[i]]["id"]
        assert streamed["html_content"] is None and streamed["properties"] is None
        assert streamed["speaker_note"] == streamed["content"]["__speaker_note__"]
        assert isinstance(streamed["ui"], dict)
    by_index = {f["slide_index"]: f for f in announced}
    for slide in slides:
        event = by_index[slide["index"]]
        assert list(event) == ["type", "slide_index", "slide", "warnings"]
        assert event["slide"] == slide and isinstance(event["warnings"], list)
    assert presentation["id"] == deck["id"] and "layout" not in presentation and "structure" not in presentation

    # A second stream generates every slide anew and replaces the stored ones.
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    _, _, again = check_slide_stream_sequence(frames, 5)
    assert stored_slide_ids(server, deck["id"]) == [s["id"] for s in again["slides"]]
    assert not set(stored_slide_ids(server, deck["id"])) & {s["id"] for s in slides}


@pytest.mark.parametrize("asked, outline_items", [(8, 7), (None, 7)])
def test_a_deck_with_a_table_of_contents_counts_the_slides_it_stores(server, fake, asked, outline_items):
    """The outline leaves room for the table of contents, which prepare inserts: the deck counts
    the slides it holds after the stream, whether the count was asked for or taken from the model."""
    body = {"include_table_of_contents": True, **({"n_slides": asked} if asked else {})}
    deck = create(server, **body)
    fake.script(outline_answer(outline_items))
    assert read_stream(server, OUTLINE_STREAM + deck["id"])[-1]["type"] == "complete"
    outline = server.get(OUTLINES + deck["id"]).json()["slides"]
    assert len(outline) == outline_items
    r = server.post(PREPARE, json={"presentation_id": deck["id"], "outlines": outline, "layout": "general"})
    assert r.status_code == 200, r.text
    fake.script({"kind": "schema", "split_seed": 3, "times": 0})
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    _, _, presentation = check_slide_stream_sequence(frames, outline_items + 1)
    assert presentation["n_slides"] == len(presentation["slides"]) == outline_items + 1
    assert stored_row(server, deck["id"])["n_slides"] == len(stored_slide_ids(server, deck["id"])) == outline_items + 1
    listed = server.get("/api/v1/ppt/presentation/" + deck["id"]).json()
    assert listed["n_slides"] == len(listed["slides"]) == outline_items + 1


def test_a_deck_without_slides_is_not_exported(server):
    """A deck created but never generated (or whose outline stream failed) has nothing to draw:
    400 saying so, not a blank page."""
    deck = create(server, n_slides=5)
    for export_as in ("pdf", "pptx"):
        r = server.post(f"/api/v1/ppt/presentation/{deck['id']}/export", json={"export_as": export_as})
        assert r.status_code == 400, r.text
        assert "no slides" in r.json()["detail"]


def test_slide_stream_repairs_the_stored_structure(server, fake):
    deck = prepared_deck(server, fake, slides=3)
    with db(server) as c:
        c.execute("UPDATE presentations SET structure = ? WHERE id = ?",
                  (json.dumps({"slides": [999]}), uuid.UUID(deck["id"]).hex))
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    check_slide_stream_sequence(frames, 3)
    picks = json.loads(stored_row(server, deck["id"])["structure"])["slides"]
    layouts = json.loads(stored_row(server, deck["id"])["layout"])["layouts"]
    assert len(picks) == 3 and all(0 <= p < len(layouts) for p in picks)


def test_model_failure_on_the_third_slide_keeps_the_stored_slides(server, fake):
    deck = prepared_deck(server, fake, slides=4)
    read_stream(server, SLIDE_STREAM + deck["id"])
    before = stored_slide_ids(server, deck["id"])
    fake.script({"kind": "http_error", "status": 401, "message": "bad key", "times": 0,
                 "match": {"contains": SLIDE_CONTENT_MARK + "\n3\n"}})
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    assert frames[0]["chunk"] == '{ "slides": [ '
    assert [f["type"] for f in frames].count("chunk") == 3
    assert frames[-1]["type"] == "error" and [f["type"] for f in frames].count("error") == 1
    assert stored_slide_ids(server, deck["id"]) == before


def set_column(server, presentation_id, column, value):
    with db(server) as c:
        c.execute(f"UPDATE presentations SET {column} = ? WHERE id = ?", (value, uuid.UUID(presentation_id).hex))


@pytest.mark.parametrize("column, value, detail", [
    ("structure", None, "Presentation not prepared for stream"),
    ("outlines", None, "Outlines can not be empty"),
    ("structure", json.dumps({"slides": "nope"}), "Presentation has invalid generated data"),
    ("layout", json.dumps({"slides": "nope"}), "Presentation has invalid generated data"),
    ("layout", json.dumps({"name": "x", "ordered": False, "slides": []}), "Presentation layout has no slides"),
])
def test_slide_stream_refusals_before_any_event(server, fake, column, value, detail):
    deck = prepared_deck(server, fake, slides=2)
    set_column(server, deck["id"], column, value)
    r = server.get(SLIDE_STREAM + deck["id"])
    assert (r.status_code, r.json()) == (400, {"detail": detail})


def slide_number_of(call):
    user = call["body"]["messages"][-1]["content"]
    return int(user.split(SLIDE_CONTENT_MARK + "\n", 1)[1].split("\n", 1)[0]) if SLIDE_CONTENT_MARK in user else None


def timed_frames(server, path):
    """The frames of an event stream with the wall-clock time each one was read."""
    frames, buffer = [], b""
    with requests.get(server.url(path), stream=True, timeout=120) as r:
        assert r.status_code == 200, r.text
        for part in r.iter_content(chunk_size=None):
            buffer += part
            while b"\n\n" in buffer:
                text, buffer = buffer.split(b"\n\n", 1)
                frames.append((time.time(), frames_of(text.decode("ascii") + "\n\n")[0]))
    return frames


def test_later_slides_are_asked_for_while_earlier_ones_stream(server, fake):
    deck = prepared_deck(server, fake, slides=6)
    fake.reset()
    # Every content call takes a second, so a stream that asked one after another would
    # receive slide 1 before the call of slide 2 even began.
    fake.script({"kind": "schema", "delay_ms": 1000, "times": 0})
    frames = timed_frames(server, SLIDE_STREAM + deck["id"])
    chunks, _, presentation = check_slide_stream_sequence([f for _, f in frames], 6)
    assert [json.loads(c)["index"] for c in chunks] == list(range(6))
    assert [s["index"] for s in presentation["slides"]] == list(range(6))
    first_slide_sent = [t for t, f in frames if f["type"] == "chunk"][1]
    starts = {slide_number_of(c): c["started_at"] for c in fake.requests()}
    assert sorted(starts) == [1, 2, 3, 4, 5, 6]
    assert all(starts[n] < first_slide_sent for n in range(2, 7)), (starts, first_slide_sent)


def test_a_failed_slide_stops_the_calls_asked_ahead(server, fake):
    deck = prepared_deck(server, fake, slides=4)
    fake.reset()
    # Slide 1 fails after the others began; they would stream for minutes unless the server
    # hangs up on them.
    fake.script({"kind": "http_error", "status": 401, "message": "bad key", "delay_ms": 500,
                 "match": {"contains": SLIDE_CONTENT_MARK + "\n1\n"}},
                {"kind": "schema", "split_seed": 1, "split_max": 2, "piece_delay_ms": 200, "times": 0})
    frames = read_stream(server, SLIDE_STREAM + deck["id"])
    assert [f["type"] for f in frames] == ["chunk", "error"] and frames[1]["detail"].startswith("Invalid API key")
    deadline = time.time() + 30
    while time.time() < deadline:
        later = [c for c in fake.requests() if slide_number_of(c) != 1]
        if len(later) == 3 and all(c.get("stream_end") for c in later):
            break
        time.sleep(0.1)
    assert sorted(slide_number_of(c) for c in later) == [2, 3, 4]
    assert all(c.get("stream_end") == "client_closed" for c in later)


def test_departed_client_stops_the_slide_content_calls(server, fake):
    deck = prepared_deck(server, fake, slides=3)
    read_stream(server, SLIDE_STREAM + deck["id"])
    before = stored_slide_ids(server, deck["id"])
    fake.reset()
    # A slow model: the first slide's content takes minutes unless the server hangs up.
    fake.script({"kind": "schema", "split_seed": 1, "split_max": 2, "piece_delay_ms": 200, "times": 0})
    r = requests.get(server.url(SLIDE_STREAM + deck["id"]), stream=True, timeout=30)
    # The iterator is kept: dropping it would close the connection at once.
    parts = r.iter_content(chunk_size=None)
    first = next(parts)
    assert b'{ \\"slides\\": [ ' in first
    deadline = time.time() + 60
    while len(fake.requests()) < 3 and time.time() < deadline:
        time.sleep(0.05)
    r.close()
    while time.time() < deadline:
        calls = fake.requests()
        if calls and all(c.get("stream_end") == "client_closed" for c in calls):
            break
        time.sleep(0.1)
    calls = fake.requests()
    # Every call asked for ahead is stopped with the first one, and none is asked after.
    assert sorted(slide_number_of(c) for c in calls) == [1, 2, 3]
    assert all(c["stream_end"] == "client_closed" for c in calls)
    time.sleep(0.5)
    assert len(fake.requests()) == 3
    assert stored_slide_ids(server, deck["id"]) == before


def test_slide_assets_events_carry_fetched_images_and_failures(make_server, fake):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
    from image_sources import ImageSources

    sources = ImageSources()
    try:
        env = {**fake.custom_env(), "DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": "false", "IMAGE_PROVIDER": "dall-e-3",
               "OPENAI_API_KEY": "sk-test", "QUORVALEN_TEST_OPENAI_BASE_URL": sources.base + "/v1"}
        server = make_server(env=env)
        deck = prepared_deck(server, fake, slides=2)
        image_with_text = 5  # the general template's layout with one picture
        set_column(server, deck["id"], "structure", json.dumps({"slides": [image_with_text] * 2}))

        def image_urls(slide):
            return [v for _, v in walk(slide["content"], lambda k: k == "image_url")]

        # A working source: the chunk carries the placeholder, the asset event the new file.
        chunks, announced, presentation = check_slide_stream_sequence(read_stream(server, SLIDE_STREAM + deck["id"]), 2)
        for text in chunks:
            assert image_urls(json.loads(text)) == ["/static/images/placeholder.jpg"]
        for event in announced:
            assert image_urls(event["slide"])[0].startswith("/app_data/images/") and event["warnings"] == []
        assert [s["layout"] for s in presentation["slides"]] == ["image_with_text"] * 2
        with db(server) as c:
            assert c.execute("SELECT COUNT(*) FROM imageasset").fetchone()[0] == 2

        # A failing source: the placeholder stays and each slide reports one warning.
        sources.set_answer("POST", "/v1/images/generations", 500, b'{"error": {"message": "down"}}', "application/json")
        _, announced, _ = check_slide_stream_sequence(read_stream(server, SLIDE_STREAM + deck["id"]), 2)
        for event in announced:
            assert image_urls(event["slide"]) == ["/static/images/placeholder.jpg"]
            assert len(event["warnings"]) == 1, event["warnings"]
            assert set(event["warnings"][0]) == {"status_code", "detail", "code"}
    finally:
        sources.close()


def walk(value, key_test):
    if isinstance(value, dict):
        for k, v in value.items():
            if key_test(k):
                yield k, v
            yield from walk(v, key_test)
    elif isinstance(value, list):
        for v in value:
            yield from walk(v, key_test)


def test_routes_are_documented(server):
    paths = server.get("/openapi.json").json()["paths"]
    for path, method in [(CREATE, "post"), (PREPARE, "post"), (SLIDE_STREAM + "{id}", "get"), (OUTLINES + "{id}", "get"),
                         (OUTLINES + "{id}", "put"), (OUTLINE_STREAM + "{id}", "get")]:
        assert method in paths[path], (path, method)
    for path in (SLIDE_STREAM + "{id}", OUTLINE_STREAM + "{id}"):
        assert "text/event-stream" in paths[path]["get"]["responses"]["200"]["content"]
