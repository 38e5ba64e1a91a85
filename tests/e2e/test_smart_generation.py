"""Smart decks over HTTP against the fake model server: the Smart stream's events, slides stored
one by one as they are accepted, continuation calls after a break or a departed client, the
error event after eight failed attempts, and the version-2 routes that export the deck."""
import json
import os
import socket
import time
import uuid

import pytest

from auth_support import COOKIE, db, insert_user, login, setup_admin, user_id_of

STREAM = "/api/v1/ppt/presentation/stream/"
SMART = "/api/v2/ppt/presentation/generate/smart"
SMART_ASYNC = "/api/v2/ppt/presentation/generate/smart/async"
STATUS = "/api/v1/ppt/presentation/status/"
CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"


@pytest.fixture
def fake(shared_fake):
    return shared_fake


def smart_env(fake, **extra):
    # The Smart engine asks OpenAI through the Responses API; the fake speaks chat completions,
    # which the custom provider uses.
    env = {**fake.custom_env(), "DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": "false", "DISABLE_IMAGE_GENERATION": "true"}
    env.update(extra)
    return env


# Every test works on decks of its own, so the tests of this module share their servers.
@pytest.fixture(scope="module")
def module_server(make_module_server, module_fake):
    return make_module_server(env=smart_env(module_fake, EXPORT_PACKAGE_ROOT="/nonexistent/runner"))


@pytest.fixture
def server(module_server, fake):
    return module_server


@pytest.fixture(scope="module")
def module_export_server(make_module_server, module_fake):
    # The export runner reads the deck back through this server's own address.
    return make_module_server(env=smart_env(module_fake))


@pytest.fixture
def export_server(module_export_server, fake):
    return module_export_server


# ----- the model's answers ---------------------------------------------------------------------


def slide(position, heading=None):
    kind = "title" if position == 0 else "content"
    heading = heading or f"Heading {position + 1}"
    return (f'<section data-slide-type="{kind}" class="{CANVAS} bg-white"><div class="flex h-full flex-col '
            f'justify-center gap-6 p-16"><h2 class="text-5xl font-bold text-slate-900">{heading}</h2>'
            f'<p class="text-2xl text-slate-600">Facts about bees for slide {position + 1}.</p></div></section>')


def blocks(first, count):
    return "".join(f"<!-- SLIDE_START -->\n{slide(i)}\n<!-- SLIDE_END -->\n" for i in range(first, first + count))


def deck(first, count, title="Bees at work"):
    return f"<!-- PRESENTATION_TITLE: {title} -->\n" + blocks(first, count)


def answer(text, seed=1, **extra):
    # Streamed in pieces of random length, every event written in random slices: markers and
    # events reach the server split anywhere.
    return {"kind": "text", "text": text, "split_seed": seed, "match": {"stream": True}, **extra}


def broken_after(count):
    # A stream that stops inside block `count + 1`: the fake sends the first half of its pieces,
    # and the filler puts that half well past the blocks before it.
    head = deck(0, count) + "<!-- SLIDE_START -->\n<section"
    return {"kind": "cut_stream", "text": head + " " * (3 * len(head)), "split_seed": 3, "match": {"stream": True}}


# ----- the server's side ---------------------------------------------------------------------


def insert_smart_deck(server, n_slides, stored=0, fonts=None, title=None, owner=None):
    deck_id = uuid.uuid4()
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, owner_id, version, content, n_slides, language, title, created_at, "
                  "updated_at, fonts, generation_mode) VALUES (?, ?, 'v2-standard', 'Bees at work', ?, '', ?, "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', ?, 'smart')",
                  (deck_id.hex, owner and uuid.UUID(owner).hex, n_slides, title,
                   json.dumps(fonts) if fonts is not None else None))
        for i in range(stored):
            c.execute('INSERT INTO slides (id, owner_id, presentation, layout_group, layout, "index", content, '
                      "html_content, speaker_note) VALUES (?, ?, ?, 'smart-html', 'smart-html', ?, ?, ?, '')",
                      (uuid.uuid4().hex, owner and uuid.UUID(owner).hex, deck_id.hex, i,
                       json.dumps({"title": f"Heading {i + 1}"}), slide(i)))
    return str(deck_id)


def stored_slides(server, deck_id):
    with db(server) as c:
        rows = c.execute('SELECT id, "index", layout_group, layout, content, html_content, speaker_note FROM slides '
                         'WHERE presentation = ? ORDER BY "index"', (uuid.UUID(deck_id).hex,)).fetchall()
    return [{"id": str(uuid.UUID(r[0])), "index": r[1], "layout_group": r[2], "layout": r[3],
             "content": json.loads(r[4]), "html": r[5], "speaker_note": r[6]} for r in rows]


def stored_deck(server, deck_id):
    with db(server) as c:
        c.row_factory = __import__("sqlite3").Row
        return dict(c.execute("SELECT * FROM presentations WHERE id = ?", (uuid.UUID(deck_id).hex,)).fetchone())


def read_events(response, stop=None):
    """The stream's events in order; `stop(events)` true ends the reading early."""
    events, buffer = [], b""
    for piece in response.iter_content(chunk_size=None):
        buffer += piece
        while b"\n\n" in buffer:
            frame, buffer = buffer.split(b"\n\n", 1)
            lines = frame.decode().split("\n")
            assert lines[0] == "event: response", frame
            assert lines[1].startswith("data: ") and len(lines) == 2, frame
            events.append(json.loads(lines[1][6:]))
            if stop and stop(events):
                return events
    return events


def stream(server, deck_id, **kw):
    with server.get(STREAM + deck_id, stream=True, timeout=120, **kw) as r:
        assert r.status_code == 200, r.text
        assert r.headers["content-type"].startswith("text/event-stream")
        return read_events(r)


def kinds(events):
    return [e["type"] for e in events]


def statuses(events):
    return [e["status"] for e in events if e["type"] == "status"]


def smart_calls(fake):
    return [r for r in fake.requests() if r["stream"]]


def prompt_of(call):
    return call["body"]["messages"][-1]["content"]


# ----- the Smart stream ---------------------------------------------------------------------


def test_a_three_slide_deck_streams_status_fonts_slides_metrics_and_complete(server, fake):
    deck_id = insert_smart_deck(server, 3)
    fake.script(answer(deck(0, 3), seed=11))
    events = stream(server, deck_id)

    assert kinds(events) == ["status", "fonts", "status", "slide_html", "slide_html", "slide_html",
                             "generation_metrics", "complete"], events
    assert statuses(events) == ["Preparing Smart presentation", "Designing the complete presentation"]
    assert events[1]["fonts"] == {"Inter": "/vendor/fonts/inter/inter-latin-400-normal.woff2"}
    rows = stored_slides(server, deck_id)
    assert [r["index"] for r in rows] == [0, 1, 2]
    for event, row in zip(events[3:6], rows):
        assert list(event) == ["type", "index", "slide_id", "html", "slide"]
        assert (event["index"], event["slide_id"], event["html"]) == (row["index"], row["id"], row["html"])
        assert event["slide"]["id"] == row["id"] and event["slide"]["layout_group"] == "smart-html"
        assert row["layout"] == "smart-html" and row["speaker_note"] == ""
        assert row["content"] == {"title": f"Heading {row['index'] + 1}"}
        assert 'data-slide-type' in row["html"] and "Facts about bees" in row["html"]

    metrics = events[6]
    assert list(metrics) == ["type", "model", "input_tokens", "output_tokens", "total_tokens", "tokens_per_second",
                             "duration_seconds", "estimated", "thinking_tokens", "thinking_tokens_estimated",
                             "supports_thinking"]
    assert metrics["model"] == "fake-model" and metrics["estimated"] is False and metrics["output_tokens"] > 0

    done = events[-1]["presentation"]
    assert done["id"] == deck_id and done["title"] == "Bees at work" and done["n_slides"] == 3
    assert [s["id"] for s in done["slides"]] == [r["id"] for r in rows]
    row = stored_deck(server, deck_id)
    assert row["title"] == "Bees at work" and json.loads(row["fonts"])["Inter"].startswith("/vendor/fonts/")

    calls = smart_calls(fake)
    assert len(calls) == 1
    assert "Generate exactly 3 total slides." in prompt_of(calls[0])
    assert calls[0]["body"]["messages"][0]["role"] == "system"


def test_a_break_after_two_slides_leads_to_a_continuation_call(server, fake):
    deck_id = insert_smart_deck(server, 4)
    fake.script(broken_after(2), answer(deck(2, 2), seed=5, match={"stream": True, "contains": "Slides 1-2 are"}))
    events = stream(server, deck_id)

    assert "Retrying from slide 3 with saved progress" in statuses(events)
    assert [e["index"] for e in events if e["type"] == "slide_html"] == [0, 1, 2, 3]
    assert events[-1]["type"] == "complete" and len(events[-1]["presentation"]["slides"]) == 4
    calls = smart_calls(fake)
    assert len(calls) == 2
    second = prompt_of(calls[1])
    assert second.startswith("Continue the presentation in one response.")
    assert "Generate exactly 2 remaining slide blocks in this response. Slides 1-2 are already accepted." in second
    assert "CONTINUATION MODE" in second and "- Slide 2: type=content; title=Heading 2" in second
    assert [r["index"] for r in stored_slides(server, deck_id)] == [0, 1, 2, 3]


def test_eight_failed_attempts_end_with_the_error_event_and_its_counts(server, fake):
    deck_id = insert_smart_deck(server, 3)
    fake.script(answer(deck(0, 1) + "and then nothing more", seed=2),
                {"kind": "text", "text": "I cannot write slides today.", "times": 0, "match": {"stream": True}})
    events = stream(server, deck_id)

    assert statuses(events).count("Retrying from slide 2 with saved progress") == 7
    error = events[-1]
    assert error == {"type": "error",
                     "detail": "Failed to generate the complete Smart presentation after retries; "
                               "1 valid slides were retained. Last failure: The Smart deck title marker is missing",
                     "source": "generation", "status_code": 500, "error_type": "HttpError", "retryable": True,
                     "completed_slides": 1, "total_slides": 3}
    assert len(smart_calls(fake)) == 8
    assert len(stored_slides(server, deck_id)) == 1


def test_a_rejected_slide_is_not_stored_and_the_next_call_hears_why(server, fake):
    deck_id = insert_smart_deck(server, 3)
    bad = ('<section class="relative h-[720px] w-[1280px]"><h2>No canvas</h2></section>')
    fake.script(answer(deck(0, 1) + f"<!-- SLIDE_START -->{bad}<!-- SLIDE_END -->" + blocks(2, 1), seed=4),
                answer(deck(1, 2), seed=6, match={"stream": True, "contains": "Slides 1-1 are"}))
    events = stream(server, deck_id)

    assert events[-1]["type"] == "complete", events[-1]
    assert "The model returned a Smart slide with an invalid canvas" in prompt_of(smart_calls(fake)[1])
    assert all("No canvas" not in r["html"] for r in stored_slides(server, deck_id))


def test_a_client_gone_after_slide_2_of_8_keeps_them_and_reopening_continues(server, fake):
    deck_id = insert_smart_deck(server, 8)
    fake.script(answer(deck(0, 8), seed=9, piece_delay_ms=15),
                answer(deck(2, 6), seed=10, match={"stream": True, "contains": "Slides 1-2 are"}))
    with server.get(STREAM + deck_id, stream=True, timeout=120) as r:
        seen = read_events(r, stop=lambda ev: sum(e["type"] == "slide_html" for e in ev) == 2)
    # The response is closed here: the server notices, stops the model call and keeps the two.
    deadline = time.time() + 15
    while time.time() < deadline and smart_calls(fake)[0].get("stream_end") != "client_closed":
        time.sleep(0.1)
    assert smart_calls(fake)[0].get("stream_end") == "client_closed"
    assert kinds(seen)[-1] == "slide_html"
    assert [r["index"] for r in stored_slides(server, deck_id)] == [0, 1]

    events = stream(server, deck_id)
    assert kinds(events)[:3] == ["fonts", "slide_html", "slide_html"]
    assert statuses(events)[:2] == ["Resuming Smart presentation from slide 3", "Continuing from slide 3"]
    assert [e["index"] for e in events[3:] if e["type"] == "slide_html"] == [2, 3, 4, 5, 6, 7]
    assert events[-1]["type"] == "complete" and len(events[-1]["presentation"]["slides"]) == 8
    calls = smart_calls(fake)
    assert len(calls) == 2
    assert "Generate exactly 6 remaining slide blocks in this response. Slides 1-2 are already accepted." in prompt_of(calls[1])
    assert [r["index"] for r in stored_slides(server, deck_id)] == list(range(8))


def test_a_deck_whose_slides_are_all_stored_completes_without_a_model_call(server, fake):
    deck_id = insert_smart_deck(server, 0, stored=8, fonts={"Lora": "/vendor/fonts/lora.ttf"})
    events = stream(server, deck_id)
    assert kinds(events) == ["fonts"] + ["slide_html"] * 8 + ["complete"]
    assert events[0]["fonts"] == {"Lora": "/vendor/fonts/lora.ttf"}
    done = events[-1]["presentation"]
    assert done["title"] == "Heading 1" and done["n_slides"] == 8
    assert smart_calls(fake) == []


def test_stream_checks_before_the_first_event(server, fake):
    r = server.get(STREAM + str(uuid.uuid4()))
    assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"})
    r = server.get(STREAM + "not-a-uuid")
    assert r.status_code == 422


def test_another_users_smart_deck_is_not_found(make_server, fake):
    s = make_server(env={**smart_env(fake), "DISABLE_AUTH": None})
    setup_admin(s)
    insert_user(s, "bob", "password123")
    deck_id = insert_smart_deck(s, 2, stored=1, owner=user_id_of(s, "admin"))
    bob = {COOKIE: login(s, "bob", "password123")[0]}
    r = s.get(STREAM + deck_id, cookies=bob)
    assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"})
    assert smart_calls(fake) == [] and len(stored_slides(s, deck_id)) == 1


# ----- the version-2 routes -------------------------------------------------------------------


def pdf_pages(path):
    import subprocess
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(next(l.split()[-1] for l in out.splitlines() if l.startswith("Pages:")))


@pytest.mark.parametrize("export_as", ["pdf", "pptx"])
def test_sync_route_answers_the_export_of_the_finished_deck(export_server, fake, export_as):
    s = export_server
    fake.script(answer(deck(0, 2), seed=12))
    r = s.post(SMART, json={"content": "Bees at work", "n_slides": 2, "export_as": export_as}, timeout=300)
    assert r.status_code == 200, r.text
    body = r.json()
    assert list(body) == ["presentation_id", "path", "edit_path"]
    assert body["edit_path"] == f"/presentation?id={body['presentation_id']}"
    assert body["path"].endswith("." + export_as) and os.path.isfile(body["path"])
    if export_as == "pdf":
        assert pdf_pages(body["path"]) == 2
    else:
        import zipfile
        with zipfile.ZipFile(body["path"]) as z:
            texts = [z.read(f"ppt/slides/slide{n}.xml").decode() for n in (1, 2)]
        assert "Heading 1" in texts[0] and "Heading 2" in texts[1], "the slide texts stay text"
    row = stored_deck(s, body["presentation_id"])
    assert row["generation_mode"] == "smart" and row["n_slides"] == 2 and row["title"] == "Bees at work"


def test_a_smart_deck_is_drawn_in_the_font_its_html_names(export_server, fake):
    """The deck's font map names the packaged file of the family its slides ask for; a file that
    is not served would leave the PDF in the fallback family."""
    s = export_server
    text = slide(0).replace('<h2 class="', '<h2 style="font-family: Inter" class="').replace(
        '<p class="', '<p style="font-family: Inter" class="')
    fake.script(answer(f"<!-- PRESENTATION_TITLE: Bees at work -->\n<!-- SLIDE_START -->\n{text}\n<!-- SLIDE_END -->\n",
                       seed=14))
    r = s.post(SMART, json={"content": "Bees at work", "n_slides": 1, "export_as": "pdf"}, timeout=300)
    assert r.status_code == 200, r.text
    fonts = stored_deck(s, r.json()["presentation_id"])["fonts"]
    assert s.get(json.loads(fonts)["Inter"]).status_code == 200
    import subprocess
    listed = subprocess.run(["pdffonts", r.json()["path"]], capture_output=True, text=True, check=True).stdout
    names = [line.split()[0] for line in listed.splitlines()[2:] if line.strip()]
    assert any("Inter" in n for n in names), listed


def test_async_route_moves_its_task_to_completed(export_server, fake):
    s = export_server
    fake.script(answer(deck(0, 3), seed=13, piece_delay_ms=2))
    r = s.post(SMART_ASYNC, json={"content": "Bees at work", "n_slides": 3, "export_as": "pdf"})
    assert r.status_code == 200, r.text
    task = r.json()
    assert (task["type"], task["status"], task["message"]) == (
        "presentation.smart.generate", "pending", "Queued for Smart presentation generation")
    assert task["data"]["created_slides"] == 0 and task["data"]["remaining_slides"] == 3
    deck_id = task["data"]["presentation_id"]
    seen = set()
    deadline = time.time() + 300
    while time.time() < deadline:
        current = s.get(STATUS + task["id"]).json()
        seen.add(current["message"])
        if current["status"] != "pending":
            break
        time.sleep(0.05)
    assert current["status"] == "completed", current
    assert current["message"] == "Smart presentation generation completed"
    data = current["data"]
    assert (data["created_slides"], data["remaining_slides"], data["presentation_id"]) == (3, 0, deck_id)
    assert data["export_as"] == "pdf" and data["edit_path"] == f"/presentation?id={deck_id}"
    assert os.path.isfile(data["path"]) and pdf_pages(data["path"]) == 3
    assert seen & {"Starting Smart presentation generation", "Generating Smart presentation slides"}


def test_async_failure_is_recorded_on_the_task(server, fake):
    fake.script({"kind": "http_error", "status": 429, "message": "slow down", "times": 0})
    task = server.post(SMART_ASYNC, json={"content": "Bees", "n_slides": 2}).json()
    # The deck row is the create route's, with its web-search routing line.
    deck_id = task["data"]["presentation_id"]
    assert f"[presentation.create] web search routing presentation_id={deck_id} enabled=false" in server.output()
    deadline = time.time() + 120
    while time.time() < deadline:
        current = server.get(STATUS + task["id"]).json()
        if current["status"] != "pending":
            break
        time.sleep(0.1)
    assert current["status"] == "error" and current["message"] == "Smart presentation generation failed"
    assert current["error"]["status_code"] == 500
    assert "Failed to generate" in current["error"]["detail"] or "slow down" in current["error"]["detail"]


@pytest.mark.parametrize("body, status, detail", [
    ({"content": "  "}, 400, "A prompt, document, or community reference is required"),
    ({"content": "x", "n_slides": 51}, 400, "Number of slides cannot be greater than 50"),
    ({"content": "x", "n_slides": 2, "include_table_of_contents": True}, 400,
     "Number of slides cannot be less than 3 if table of contents is included"),
    ({"content": "x", "community_design_ids": [0]}, 422, "Community reference IDs must be positive integers"),
    ({"content": "x", "community_design_ids": [1, 2, 3, 4]}, 422, "A maximum of 3 community references can be used"),
])
def test_requests_refused_before_any_model_call(server, fake, body, status, detail):
    r = server.post(SMART, json=body)
    assert (r.status_code, r.json()) == (status, {"detail": detail})
    assert fake.requests() == []


def test_request_record_checks(server, fake):
    r = server.post(SMART, json={"content": "x", "n_slides": 0})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["body", "n_slides"]
    r = server.post(SMART, json={"content": "x", "export_as": "docx"})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["body", "export_as"]
    openapi = server.get("/openapi.json").json()
    ops = {op["operationId"] for path in openapi["paths"].values() for op in path.values()}
    assert {"generate_smart_presentation", "generate_smart_presentation_async"} <= ops
