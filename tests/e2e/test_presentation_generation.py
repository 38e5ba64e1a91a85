"""One-shot presentation generation over HTTP against the fake model server: the synchronous and
the background route, what is stored, the export, the webhooks, and every way a run can fail."""
import json
import os
import socket
import sqlite3
import subprocess
import threading
import time
import uuid

import jsonschema
import pytest

from conftest import REPO
from generation_support import ApiFront, FakeModelServer, WebhookSink, generation_env
from office_support import prepared_profile

GENERATE = "/api/v1/ppt/presentation/generate"
GENERATE_ASYNC = "/api/v1/ppt/presentation/generate/async"
STATUS = "/api/v1/ppt/presentation/status/"


@pytest.fixture
def fake(shared_fake):
    return shared_fake


@pytest.fixture
def hooks():
    sink = WebhookSink()
    yield sink
    # The server outlives the test: its subscriptions to this sink go with the sink.
    for server, subscription in sink.subscriptions:
        server.request("DELETE", "/api/v1/webhook/unsubscribe", json={"id": subscription})
    sink.close()


# The tests share two servers: one whose export runner is missing (for what is stored) and one
# that exports. Each test counts only the decks and tasks stored while it ran.
@pytest.fixture(scope="module")
def module_stored_server(make_module_server, module_fake):
    # Suites that only look at what was stored point the export at a missing runner, so every
    # run ends quickly after the single commit (with the export's failure as its answer).
    env = generation_env(module_fake, WEBHOOK_ALLOW_PRIVATE_ADDRESSES="true", EXPORT_PACKAGE_ROOT="/nonexistent/runner")
    return make_module_server(env=env)


@pytest.fixture(scope="module")
def module_export_server(make_module_server, module_fake):
    # The export runner reads the deck back through this server's own address.
    return make_module_server(env=generation_env(module_fake, WEBHOOK_ALLOW_PRIVATE_ADDRESSES="true"))


def begin_test(server):
    server.known_presentations = set(presentation_ids(server))
    with db(server) as c:
        server.known_tasks = c.execute("SELECT COUNT(*) FROM async_tasks").fetchone()[0]
    return server


@pytest.fixture
def stored_server(module_stored_server, fake):
    return begin_test(module_stored_server)


@pytest.fixture
def export_server(module_export_server, fake):
    return begin_test(module_export_server)


def subscribe(server, hooks, event):
    r = server.post("/api/v1/webhook/subscribe", json={"url": f"{hooks.url}/{event}", "secret": "s3cret", "event": event})
    assert r.status_code in (200, 201), r.text
    hooks.subscriptions.append((server, r.json()["id"]))


def db(server):
    return sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db"))


def stored_slides(server, presentation_id):
    with db(server) as c:
        rows = c.execute('SELECT "index", layout_group, layout, content, speaker_note, ui FROM slides '
                         'WHERE presentation = ? ORDER BY "index"', (uuid.UUID(presentation_id).hex,)).fetchall()
    return [{"index": r[0], "layout_group": r[1], "layout": r[2], "content": json.loads(r[3]),
             "speaker_note": r[4], "ui": json.loads(r[5]) if r[5] else None} for r in rows]


def stored_presentation(server, presentation_id):
    with db(server) as c:
        c.row_factory = sqlite3.Row
        row = c.execute("SELECT * FROM presentations WHERE id = ?", (uuid.UUID(presentation_id).hex,)).fetchone()
    return dict(row) if row else None


def presentation_ids(server):
    with db(server) as c:
        return [str(uuid.UUID(row[0])) for row in c.execute("SELECT id FROM presentations")]


def new_presentation_ids(server):
    """The decks stored since the test began (a server of its own knows none before)."""
    known = getattr(server, "known_presentations", set())
    return [pid for pid in presentation_ids(server) if pid not in known]


def presentation_count(server):
    return len(new_presentation_ids(server))


def task_count(server):
    with db(server) as c:
        return c.execute("SELECT COUNT(*) FROM async_tasks").fetchone()[0] - getattr(server, "known_tasks", 0)


def content_calls(fake):
    """The slide-content requests by slide number."""
    calls = {}
    for r in fake.requests():
        messages = r["body"]["messages"]
        user = messages[-1]["content"] if isinstance(messages[-1]["content"], str) else ""
        if "# Slide Number:\n" in user:
            number = int(user.split("# Slide Number:\n", 1)[1].split("\n", 1)[0])
            calls[number] = r
    return calls


def outline_calls(fake):
    return [r for r in fake.requests() if "Generation Settings (authoritative):" in json.dumps(r["body"]["messages"])]


def walk(value, key_test):
    if isinstance(value, dict):
        for k, v in value.items():
            if key_test(k):
                yield k, v
            yield from walk(v, key_test)
    elif isinstance(value, list):
        for v in value:
            yield from walk(v, key_test)


def check_stored_slides(server, fake, presentation_id, expected):
    slides = stored_slides(server, presentation_id)
    assert [s["index"] for s in slides] == list(range(expected))
    calls = content_calls(fake)
    for slide in slides:
        content = slide["content"]
        call = calls.get(slide["index"] + 1)
        if call is None:
            assert content == {} and slide["speaker_note"] is None
            continue
        schema = call["body"]["response_format"]["json_schema"]["schema"]
        # Asset URLs are written into the answer afterwards: the rest fits the layout's schema.
        bare = json.loads(json.dumps(content))
        for _, obj in walk(bare, lambda k: True):
            if isinstance(obj, dict):
                obj.pop("image_url", None)
                obj.pop("icon_url", None)
        jsonschema.validate(bare, schema)
        note = content["__speaker_note__"]
        assert slide["speaker_note"] == note and 100 <= len(note) <= 500
        assert slide["ui"] is not None and slide["ui"]["id"] == slide["layout"]
    return slides


def asset_urls(slides, key):
    return [v for s in slides for _, v in walk(s["content"], lambda k: k == key)]


def poll_task(server, task_id, seen=None, timeout=120, **kw):
    deadline = time.time() + timeout
    while time.time() < deadline:
        r = server.get(STATUS + task_id, **kw)
        assert r.status_code == 200, r.text
        task = r.json()
        if seen is not None and (not seen or seen[-1] != task["message"]):
            seen.append(task["message"])
        if task["status"] != "pending":
            return task
        time.sleep(0.05)
    raise AssertionError("task still pending")


def slide_titles(slides):
    titles = []
    for s in slides:
        found = [v for k, v in walk(s["content"], lambda k: k == "title" or k.endswith("_title")) if isinstance(v, str)]
        if found:
            titles.append(found[0])
    return titles


def pdf_text(path):
    return " ".join(subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout.split())


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


# ----- the synchronous road --------------------------------------------------------------------


def test_sync_generation_stores_a_filled_deck_and_exports_it(export_server, fake, hooks, tmp_path):
    server = export_server
    subscribe(server, hooks, "presentation.generation.completed")
    r = server.post(GENERATE, json={"content": "Solar energy adoption in Europe", "n_slides": 6, "export_as": "pptx"},
                    timeout=300)
    assert r.status_code == 200, r.text
    body = r.json()
    assert list(body) == ["presentation_id", "path", "edit_path"]
    pid = body["presentation_id"]
    assert body["edit_path"] == f"/presentation?id={pid}"
    assert body["path"].endswith(".pptx") and os.path.isfile(body["path"])

    slides = check_stored_slides(server, fake, pid, 6)
    assert {s["layout_group"] for s in slides} == {"general"}
    for url in asset_urls(slides, "icon_url"):
        assert server.get(url.replace(server.base, "")).status_code == 200, url
    assert all(u.endswith("/static/images/placeholder.jpg") for u in asset_urls(slides, "image_url"))

    deck = stored_presentation(server, pid)
    assert deck["n_slides"] == 6 and deck["version"] == "v2-standard"
    assert json.loads(deck["structure"])["slides"] and len(json.loads(deck["outlines"])["slides"]) == 6

    # LibreOffice opens the PPTX, and every slide title is text in it.
    out = tmp_path / "lo"
    subprocess.run(["soffice", prepared_profile(str(tmp_path / "lo-profile")), "--headless", "--convert-to", "pdf",
                    "--outdir", str(out), body["path"]],
                   capture_output=True, check=True, timeout=180, env={**os.environ, "HOME": str(tmp_path)})
    text = pdf_text(str(next(out.glob("*.pdf"))))
    for title in slide_titles(slides):
        assert " ".join(title.split()) in text, title

    hook = hooks.wait_for("/presentation.generation.completed")
    assert hook["body"] == body
    assert hook["headers"].get("Authorization") == "Bearer s3cret"


def test_pdf_export_has_one_page_per_slide_and_mcp_callers_get_absolute_links(export_server, fake, tmp_path):
    server = export_server
    r = server.post(GENERATE, json={"content": "Coffee", "n_slides": 3, "export_as": "pdf"},
                    headers={"X-Quorvalen-MCP-Request": "1"}, timeout=300)
    assert r.status_code == 200, r.text
    body = r.json()
    assert body["edit_path"] == f"{server.base}/presentation?id={body['presentation_id']}"
    local = body["path"].replace(server.base, "", 1)
    assert pdf_pages(local) == 3


def test_a_configured_api_origin_is_where_the_export_reads_the_deck(make_server, fake):
    # Without a setting the runner reads the deck from the server itself (the other export
    # tests); NEXT_PUBLIC_FAST_API, for a server behind a proxy, sends it through the proxy.
    front = ApiFront()
    try:
        server = make_server(env=generation_env(fake, NEXT_PUBLIC_FAST_API=front.url))
        front.target = server.base
        r = server.post(GENERATE, json={"content": "Coffee", "n_slides": 2, "export_as": "pdf"}, timeout=300)
        assert r.status_code == 200, r.text
        assert f"/api/v1/ppt/presentation/{r.json()['presentation_id']}" in front.paths
        assert pdf_pages(r.json()["path"]) == 2
    finally:
        front.close()


def test_table_of_contents_slides_are_inserted_after_the_title(stored_server, fake):
    server = stored_server
    server.post(GENERATE, json={"content": "History of flight", "n_slides": 12, "include_table_of_contents": True})
    pid = first_presentation_id(server)
    slides = stored_slides(server, pid)
    # 12 slides: 11 outline items and one table of contents at position 1.
    assert len(slides) == 12
    assert slides[1]["layout"] == "table_of_contents"
    outline = json.loads(stored_presentation(server, pid)["outlines"])["slides"]
    assert outline[1]["content"].startswith("## Table of Contents\n\n- Page number: 3, Title: ")
    assert outline_calls(fake)[0]["body"]["response_format"]["json_schema"]["schema"]["properties"]["slides"]["minItems"] == 11
    assert stored_presentation(server, pid)["n_slides"] == 12


def first_presentation_id(server):
    return new_presentation_ids(server)[0]


def test_markdown_slides_skip_the_outline_and_use_their_image_links(stored_server, fake):
    server = stored_server
    image_with_text = 5  # the general template's layout with one picture
    fake.script({"kind": "json", "json": {"slides": [image_with_text] * 3},
                 "match": {"contains": "You will be given available slide layouts"}})
    markdown = ["# Intro\nWelcome", "# Photo\nSee https://example.com/pic.PNG?x=1 and again https://example.com/pic.PNG?x=1",
                "# End\nThanks"]
    server.post(GENERATE, json={"content": "", "slides_markdown": markdown, "include_table_of_contents": True})
    pid = first_presentation_id(server)
    assert outline_calls(fake) == []
    slides = stored_slides(server, pid)
    assert len(slides) == 3 and stored_presentation(server, pid)["n_slides"] == 3
    picks = [r for r in fake.requests() if "You will be given available slide layouts" in json.dumps(r["body"]["messages"])]
    assert len(picks) == 1
    assert [s["layout"] for s in slides] == ["image_with_text"] * 3
    assert asset_urls([slides[1]], "image_url") == ["https://example.com/pic.PNG?x=1"]
    assert asset_urls([slides[0]], "image_url") == ["/static/images/placeholder.jpg"]


def test_uploaded_documents_reach_the_outline_prompt(stored_server, fake):
    server = stored_server
    r = server.post("/api/v1/ppt/files/upload", files={"files": ("notes.txt", b"The zebra census counted 4127 animals.", "text/plain")})
    assert r.status_code == 200, r.text
    server.post(GENERATE, json={"content": "Wildlife", "n_slides": 2, "files": r.json()})
    user_prompt = outline_calls(fake)[0]["body"]["messages"][1]["content"]
    assert "Context: The zebra census counted 4127 animals." in user_prompt


# ----- validation ------------------------------------------------------------------------------


# The fixed message, then the names a request can use: the built-in templates of the installation.
BUILT_IN = sorted(d for d in os.listdir(os.path.join(REPO, "templates"))
                  if os.path.isfile(os.path.join(REPO, "templates", d, "template.json")))
UNKNOWN_TEMPLATE = "Template not found. Please use a valid template. Valid templates: " + ", ".join(BUILT_IN)

VALIDATION_CASES = [
    ({"content": ""}, 400, "Either content or slides markdown or files is required to generate presentation"),
    ({"content": "", "slides_markdown": [], "files": []}, 400,
     "Either content or slides markdown or files is required to generate presentation"),
    ({"content": "x", "n_slides": 0}, 400, "Number of slides must be greater than 0"),
    ({"content": "x", "n_slides": -3}, 400, "Number of slides must be greater than 0"),
    ({"content": "x", "n_slides": 51}, 400, "Number of slides cannot be greater than 50"),
    ({"content": "", "slides_markdown": ["# s"] * 51}, 400, "Number of slides cannot be greater than 50"),
    ({"content": "x", "n_slides": 2, "include_table_of_contents": True}, 400,
     "Number of slides cannot be less than 3 if table of contents is included"),
    ({"content": "x", "template": "no-such-template"}, 400, UNKNOWN_TEMPLATE),
    ({"content": "x", "template": "custom-"}, 400, UNKNOWN_TEMPLATE),
    ({"content": "x", "template": "../general"}, 400, UNKNOWN_TEMPLATE),
]


def test_validation_answers_before_any_model_call(stored_server, fake):
    server = stored_server
    for route in (GENERATE, GENERATE_ASYNC):
        for body, status, detail in VALIDATION_CASES:
            r = server.post(route, json=body)
            assert (r.status_code, r.json()["detail"]) == (status, detail), (route, body)
    assert fake.requests() == []
    assert presentation_count(server) == 0
    assert task_count(server) == 0


def test_request_record_rejects_unknown_enumerations(stored_server, fake):
    server = stored_server
    r = server.post(GENERATE, json={"content": "x", "export_as": "docx"})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["body", "export_as"]
    assert fake.requests() == []


def test_template_by_custom_prefix_and_by_id(stored_server, fake):
    server = stored_server
    for name in ("custom-general", " general "):
        fake.reset()
        server.post(GENERATE, json={"content": "x", "n_slides": 1, "template": name})
        assert outline_calls(fake), name


# ----- failures inside the pipeline ------------------------------------------------------------


OUTLINE = {"schema_name": "response", "stream": True}
CONTENT = {"contains": "# SLIDE CONTENT: START"}


@pytest.mark.parametrize("answers,status,detail", [
    ([{"kind": "invalid_json", "match": OUTLINE}], 400, "Failed to generate presentation outlines. Please try again."),
    ([{"kind": "json", "json": {"slides": [{"content": "## Only one"}]}, "match": OUTLINE}], 400,
     "Failed to generate presentation outlines with requested number of slides. Please try again."),
    ([{"kind": "json", "json": {"slides": "not a list"}, "match": OUTLINE}], 400,
     "Failed to generate presentation outlines. Please try again."),
    ([{"kind": "http_error", "status": 401, "message": "bad key", "match": OUTLINE}], 401, None),
    ([{"kind": "cut_stream", "match": OUTLINE}], None, None),
    # Three unreadable answers in a row end a structured call.
    ([{"kind": "invalid_json", "match": CONTENT, "times": 0}], 400, "LLM did not return any content"),
    ([{"kind": "http_error", "status": 500, "match": CONTENT, "times": 0}], 500, None),
])
def test_model_failures_store_nothing_and_fire_the_failed_webhook(stored_server, fake, hooks, answers, status, detail):
    server = stored_server
    subscribe(server, hooks, "presentation.generation.failed")
    fake.script(*answers)
    r = server.post(GENERATE, json={"content": "Volcanoes", "n_slides": 2}, timeout=120)
    assert r.status_code >= 400
    if status is not None:
        assert r.status_code == status, r.text
    if detail is not None:
        assert r.json()["detail"] == detail
    assert presentation_count(server) == 0
    hook = hooks.wait_for("/presentation.generation.failed")
    assert hook["body"] == {"status_code": r.status_code, "detail": r.json()["detail"]}


def test_wrong_shape_content_goes_through_the_repair_passes(stored_server, fake):
    server = stored_server
    fake.script({"kind": "json", "json": {"unexpected": 1}, "match": CONTENT, "times": 0})
    server.post(GENERATE, json={"content": "Volcanoes", "n_slides": 1})
    calls = [r for r in fake.requests() if "# SLIDE CONTENT: START" in json.dumps(r["body"]["messages"])]
    # Four passes; every pass after the first sends the errors back with the previous answer.
    assert len(calls) == 4
    assert all(len(c["body"]["messages"]) > 2 for c in calls[1:])
    # After the last pass the last answer is kept, as the model gave it.
    assert stored_slides(server, first_presentation_id(server))[0]["content"] == {"unexpected": 1}


def test_export_failure_keeps_the_stored_deck_and_fires_the_failed_webhook(stored_server, fake, hooks):
    server = stored_server
    subscribe(server, hooks, "presentation.generation.failed")
    r = server.post(GENERATE, json={"content": "Tides", "n_slides": 2}, timeout=120)
    assert r.status_code == 500, r.text
    assert presentation_count(server) == 1
    assert hooks.wait_for("/presentation.generation.failed")["body"]["status_code"] == 500


def wait_until(condition, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


@pytest.mark.parametrize("stage", ["outline", "slide content"])
def test_a_client_that_leaves_cancels_the_sync_run(stored_server, fake, hooks, stage):
    server = stored_server
    for event in ("presentation.generation.failed", "presentation.generation.completed"):
        subscribe(server, hooks, event)
    # The model takes its time at the stage where the client leaves.
    slow = {"contains": "Generation Settings (authoritative):" if stage == "outline" else "# SLIDE CONTENT: START"}
    fake.script({"kind": "schema", "delay_ms": 2000, "times": 0, "match": slow})
    body = json.dumps({"content": "Tides", "n_slides": 2}).encode()
    logged_before = len(server.output())  # the server may be shared: only what this test made it log
    client = socket.create_connection(("127.0.0.1", server.port))
    client.sendall(b"POST " + GENERATE.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    contains = slow["contains"]
    assert wait_until(lambda: any(contains in json.dumps(r["body"]["messages"]) for r in fake.requests()))
    client.close()

    assert wait_until(lambda: "[presentation.generate] client disconnected presentation_id="
                      in server.output()[logged_before:]), server.output()[logged_before:]
    asked = len(fake.requests())
    time.sleep(3)  # past the slow answer: the run asks the model nothing more and stores nothing
    assert len(fake.requests()) == asked
    assert presentation_count(server) == 0
    assert hooks.posts == [], "a cancelled run fires no webhook"

    # The server goes on serving: a run whose client stays completes as before.
    fake.reset()
    r = server.post(GENERATE, json={"content": "Tides", "n_slides": 2}, timeout=120)
    assert r.status_code == 500 and presentation_count(server) == 1, r.text  # stored; the export is missing


# ----- the background road ---------------------------------------------------------------------


def test_background_generation_moves_through_its_messages_to_completed(stored_server, fake, hooks):
    server = stored_server
    fake.configure(latency_ms=150)
    subscribe(server, hooks, "presentation.generation.failed")
    r = server.post(GENERATE_ASYNC, json={"content": "Rivers", "n_slides": 3})
    assert r.status_code == 200, r.text
    task = r.json()
    assert task["id"].startswith("task-") and len(task["id"]) == 69
    assert (task["type"], task["status"], task["message"]) == ("presentation.generate", "pending", "Queued for generation")
    assert task["data"]["created_slides"] == 0 and task["data"]["remaining_slides"] == 3
    assert "payload" not in task
    seen = [task["message"]]
    done = poll_task(server, task["id"], seen)
    expected = ["Queued for generation", "Starting presentation generation", "Generating presentation outlines",
                "Selecting layout for each slide", "Generating slides", "Fetching assets for slides",
                "Exporting presentation", "Presentation generation failed"]
    assert [m for m in expected if m in seen] == seen
    assert {"Generating presentation outlines", "Generating slides"} <= set(seen)
    # The export runner is missing here: the deck is stored, the task says why it failed.
    assert done["status"] == "error" and done["error"]["status_code"] == 500
    assert done["data"]["created_slides"] == 3 and done["data"]["remaining_slides"] == 0
    assert presentation_count(server) == 1
    assert hooks.wait_for("/presentation.generation.failed")["body"] == done["error"]


def test_background_generation_counts_each_slide_as_its_content_lands(stored_server, fake):
    server = stored_server
    # The three content calls of one batch answer far apart, the first slide last.
    delays = {1: 1800, 2: 200, 3: 1000}
    fake.script(*[{"kind": "schema", "delay_ms": ms, "match": {"contains": f"# Slide Number:\n{n}\n"}}
                  for n, ms in delays.items()])
    task = server.post(GENERATE_ASYNC, json={"content": "Glaciers", "n_slides": 3}).json()
    counts = []
    deadline = time.time() + 120
    while time.time() < deadline:
        current = server.get(STATUS + task["id"]).json()
        if current["message"] == "Generating slides":
            data = current["data"]
            assert data["created_slides"] + data["remaining_slides"] == 3, data
            if not counts or counts[-1] != data["created_slides"]:
                counts.append(data["created_slides"])
        if current["status"] != "pending":
            break
        time.sleep(0.03)
    # Every step of the count is seen while the batch is still running, one slide at a time (the
    # last step may give way to the next message before a poll sees it).
    assert counts in ([0, 1, 2], [0, 1, 2, 3]), counts
    assert current["data"]["created_slides"] == 3


def test_background_generation_completes_with_its_data(export_server, fake, hooks, tmp_path):
    server = export_server
    subscribe(server, hooks, "presentation.generation.completed")
    task = server.post(GENERATE_ASYNC, json={"content": "Bees", "n_slides": 2, "export_as": "pdf"}).json()
    done = poll_task(server, task["id"], timeout=300)
    assert (done["status"], done["message"]) == ("completed", "Presentation generation completed"), done
    data = done["data"]
    assert list(data) == ["created_slides", "remaining_slides", "presentation_id", "path", "edit_path"]
    assert data["edit_path"] == "/presentation?id=" + data["presentation_id"]
    assert pdf_pages(data["path"]) == 2
    assert hooks.wait_for("/presentation.generation.completed")["body"] == {
        k: data[k] for k in ("presentation_id", "path", "edit_path")}


def test_background_generations_wait_in_the_line_of_the_user_s_synchronous_ones(make_server, fake):
    # One generation at a time for this user: a background task waits its turn behind the
    # synchronous generation that holds it, and behind the task sent before it, without a model call.
    server = make_server(env=generation_env(fake, EXPORT_PACKAGE_ROOT="/nonexistent/runner", GENERATIONS_PER_USER="1"))
    fake.script({"kind": "schema", "delay_ms": 2500, "match": {**OUTLINE, "contains": "Held topic"}},
                {"kind": "schema", "delay_ms": 1500, "match": {**OUTLINE, "contains": "Rivers"}})
    held = []
    thread = threading.Thread(target=lambda: held.append(
        server.post(GENERATE, json={"content": "Held topic", "n_slides": 1}, timeout=120)), daemon=True)
    thread.start()
    deadline = time.time() + 30
    while not outline_calls(fake) and time.time() < deadline:
        time.sleep(0.02)
    first = server.post(GENERATE_ASYNC, json={"content": "Rivers", "n_slides": 1})
    second = server.post(GENERATE_ASYNC, json={"content": "Moss", "n_slides": 1})
    assert first.status_code == second.status_code == 200, (first.text, second.text)
    first, second = first.json(), second.json()

    def message(task):
        return server.get(STATUS + task["id"]).json()["message"]

    time.sleep(1.0)
    assert thread.is_alive(), "the held generation ended early"
    assert [message(first), message(second)] == ["Queued for generation"] * 2
    assert len(fake.requests()) == 1, [r["body"]["messages"][-1]["content"][:80] for r in fake.requests()]
    thread.join(120)
    # The first task's outline is held now; the second still waits behind it.
    deadline = time.time() + 30
    while message(first) == "Queued for generation" and time.time() < deadline:
        time.sleep(0.02)
    assert message(first) != "Queued for generation"
    assert message(second) == "Queued for generation"
    for task in (first, second):
        done = poll_task(server, task["id"])
        # The export runner is missing here: the deck is made, the export fails.
        assert done["status"] == "error" and done["data"]["created_slides"] == 1, done
    topics = [t for r in outline_calls(fake) for t in ("Held topic", "Rivers", "Moss") if t in json.dumps(r["body"])]
    assert topics == ["Held topic", "Rivers", "Moss"], topics


def test_background_failure_is_recorded_with_status_and_detail(stored_server, fake, hooks):
    server = stored_server
    subscribe(server, hooks, "presentation.generation.failed")
    fake.script({"kind": "invalid_json", "match": OUTLINE})
    task = server.post(GENERATE_ASYNC, json={"content": "Moss", "n_slides": 2}).json()
    done = poll_task(server, task["id"])
    assert (done["status"], done["message"]) == ("error", "Presentation generation failed")
    assert done["error"] == {"status_code": 400, "detail": "Failed to generate presentation outlines. Please try again."}
    assert hooks.wait_for("/presentation.generation.failed")["body"] == done["error"]
    assert presentation_count(server) == 0


def test_unknown_task_id_is_not_found(stored_server, fake):
    server = stored_server
    r = server.get(STATUS + "task-" + "0" * 64)
    assert (r.status_code, r.json()["detail"]) == (404, "No presentation generation task found")


# ----- owners ----------------------------------------------------------------------------------


def test_owners_see_only_their_own_tasks_and_decks_and_api_keys_export_as_their_user(make_server, fake, hooks):
    import auth_support as auth

    env = generation_env(fake, WEBHOOK_ALLOW_PRIVATE_ADDRESSES="true")
    env.pop("DISABLE_AUTH")
    server = make_server(env=env)
    auth.setup_admin(server)
    admin_cookie, _ = auth.login(server)
    owner_id = auth.insert_user(server, "owner", "owner password")
    auth.insert_user(server, "other", "other password")
    other_cookie, _ = auth.login(server, "other", "other password")
    _, key = auth.insert_api_key(server, owner_id)

    # The API-key caller has no cookie: the export reads its deck with the session issued for it.
    r = server.post(GENERATE_ASYNC, json={"content": "Owls", "n_slides": 2, "export_as": "pdf"}, headers=auth.bearer(key))
    assert r.status_code == 200, r.text
    task_id = r.json()["id"]
    done = poll_task(server, task_id, timeout=300, headers=auth.bearer(key))
    assert done["status"] == "completed", done
    pid = done["data"]["presentation_id"]
    assert pdf_pages(done["data"]["path"]) == 2
    assert f"/users/{owner_id}/" in done["data"]["path"]

    for cookie in (other_cookie, admin_cookie):
        jar = {auth.COOKIE: cookie}
        r = server.get(STATUS + task_id, cookies=jar)
        assert (r.status_code, r.json()["detail"]) == (404, "No presentation generation task found")
        assert server.get(f"/api/v1/ppt/presentation/{pid}", cookies=jar).status_code == 404
    assert server.get(f"/api/v1/ppt/presentation/{pid}", headers=auth.bearer(key)).status_code == 200
    with db(server) as c:
        owners = {row[0] for row in c.execute("SELECT owner_id FROM slides")}
        owners |= {row[0] for row in c.execute("SELECT owner_id FROM presentations")}
    assert owners == {uuid.UUID(owner_id).hex}
