"""The cloud forwarding hook against the fake cloud: with LLM "quorvalen" and a linked account,
requests go to the cloud with the installation's token, streams pass through unchanged, the
decks the cloud made are mirrored locally with their slides, and the cloud's failures (a silent
peer, 500, an endless stream) end cleanly while the server keeps serving."""
import http.client
import json
import os
import sys
import time
import uuid

import pytest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from cloud_support import (cloud_server, deck, link, presentation_row, slide_rows, user_cookie,  # noqa: E402
                           json_lines)
from auth_support import db, user_id_of  # noqa: E402
from fake_cloud import SUBJECT, FakeCloud, sse  # noqa: E402


@pytest.fixture(scope="module")
def module_cloud():
    with FakeCloud() as fake:
        yield fake


@pytest.fixture
def cloud(module_cloud):
    module_cloud.reset()
    return module_cloud


@pytest.fixture(scope="module")
def module_linked(make_module_server, module_cloud):
    # Linked once: the tests forward to the fake cloud (reset for each) and mirror decks of their
    # own ids, so they share the server.
    server, cookies = cloud_server(make_module_server, module_cloud)
    link(server, cookies)
    return server, cookies


@pytest.fixture
def linked(module_linked, cloud):
    return module_linked


def raw_get(server, raw_path, cookies):
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    cookie = "; ".join(f"{k}={v}" for k, v in cookies.items())
    conn.request("GET", raw_path, headers={"Cookie": cookie})
    r = conn.getresponse()
    body = r.read()
    conn.close()
    return r.status, body


def stream_of(deck_id, slides, split=True):
    complete = sse({"type": "complete", "presentation": deck(deck_id, slides)})
    head = sse({"type": "chunk", "chunk": "{ \"slides\": "})
    return [head, complete[:25], complete[25:]] if split else [head, complete]


def test_create_and_stream_are_forwarded_and_the_deck_is_mirrored(linked, cloud):
    server, cookies = linked
    r = server.post("/api/v1/ppt/presentation/create", json={"content": "Clouds", "n_slides": 3, "language": "English"},
                    cookies=cookies)
    assert r.status_code == 200, r.text
    deck_id = r.json()["id"]
    forwarded = cloud.api_requests("/api/v1/ppt/presentation/create")[-1]
    assert forwarded["headers"]["Authorization"] == "Bearer cloud-token-1"
    assert "Cookie" not in forwarded["headers"]
    owner, title, n_slides, mode, version = presentation_row(server, deck_id)
    assert (title, n_slides, mode, version) == ("Cloud deck", 3, "standard", "v2-standard")
    assert uuid.UUID(owner) == uuid.UUID(user_id_of(server, "admin"))

    path = f"/api/v1/ppt/presentation/stream/{deck_id}"
    slides = [{"id": str(uuid.uuid4()), "content": {"title": "One"}}, "not a slide",
              {"id": str(uuid.uuid4()), "html_content": "<section>two<img src=x onerror=alert(1)></section>"}]
    cloud.answers[path] = "stream"
    cloud.streams[path] = stream_of(deck_id, slides)
    r = server.get(path, cookies=cookies, stream=True)
    assert r.status_code == 200 and r.headers["x-cloud-stream"] == "yes"
    assert b"".join(r.iter_content(None)) == b"".join(cloud.streams[path])
    rows = slide_rows(server, deck_id)
    assert [(row[2], row[3]) for row in rows] == [(0, "cloud"), (2, "smart-html")]
    # Mirrored HTML is cleaned as every stored Smart slide is: the export page draws it as stored.
    assert rows[1][4].startswith("<section>two<img") and "onerror" not in rows[1][4], rows[1][4]
    assert presentation_row(server, deck_id)[1] == "Mirrored"
    # The local reads serve the mirror.
    local = server.get(f"/api/v1/ppt/presentation/{deck_id}", cookies=cookies)
    assert local.status_code == 200 and len(local.json()["slides"]) == 2


def test_smart_create_is_rewritten_and_mirrored_in_smart_mode(linked, cloud):
    server, cookies = linked
    request = {"content": "Launch", "n_slides": 4, "generation_mode": "smart", "language": "English"}
    r = server.post("/api/v1/ppt/presentation/create", json=request, cookies=cookies)
    assert r.status_code == 200, r.text
    body = r.json()
    assert cloud.api_requests()[-1]["path"] == "/api/v2/ppt/presentation/generate-html/init"
    assert body["version"] == "v2-standard" and body["generation_mode"] == "smart" and body["slides"] == []
    assert body["fonts"] == {"Inter": "https://fonts.test/inter.css"} and body["content"] == "Launch"
    assert presentation_row(server, body["id"])[3] == "smart"


def test_rewrites_of_paths_and_the_single_slide_update(linked, cloud):
    server, cookies = linked
    r = server.get("/api/v1/async-tasks/status/task-7?x=1", cookies=cookies)
    assert r.json() == {"forwarded": "/api/v3/async-task/status/task-7", "method": "GET", "query": "x=1"}
    r = server.post("/api/v1/ppt/chat/conversations", json={}, cookies=cookies)
    assert r.json()["forwarded"] == "/api/v3/chat/conversations"

    deck_id = str(uuid.uuid4())
    cloud.decks[deck_id] = deck(deck_id, [{"id": "s1", "content": {}}], theme={"name": "t"})
    r = server.request("PATCH", "/api/v1/ppt/presentation/slide_update", cookies=cookies,
                    json={"presentation_id": deck_id, "slide": {"id": "s2", "content": {"x": 1}}})
    assert r.status_code == 200, r.text
    sent = [q for q in cloud.api_requests("/api/v1/ppt/presentation/update")][-1]
    assert sent["method"] == "PATCH"
    merged = json.loads(sent["body"])
    assert merged["n_slides"] == 2 and [s["id"] for s in merged["slides"]] == ["s1", "s2"]
    assert merged["theme"] == {"name": "t"}
    r = server.request("PATCH", "/api/v1/ppt/presentation/slide_update", cookies=cookies, json={"slide": {"id": "s2"}})
    assert (r.status_code, r.json()) == (400, {"detail": "A valid presentation slide is required"})


def test_not_selected_cloud_only_templates_and_community_posts(make_server, cloud):
    server, cookies = cloud_server(make_server, cloud, llm="openai")
    r = server.get("/api/v1/ppt/template/all?quorvalen_cloud_only=true", cookies=cookies)
    assert (r.status_code, r.json()) == (
        409, {"detail": "Quorvalen cloud templates were requested but Quorvalen is not selected"})
    assert server.get("/api/v1/ppt/template/all", cookies=cookies).status_code != 409
    assert not cloud.api_requests()


def test_a_dot_segment_path_never_reaches_the_cloud(linked, cloud):
    server, cookies = linked
    for raw in ("/api/v1/ppt/chat/%2e%2e/%2e%2e/admin/users", "/api/v1/ppt/template/..%2f..%2fadmin",
                "/api/v1/ppt/outlines/%5c..%5cadmin", "/api/v1/ppt/chat/%252e%252e/x"):
        status, body = raw_get(server, raw, cookies)
        assert status == 400, (raw, body)
        assert json.loads(body) == {"detail": "Invalid request path"}
    assert not cloud.api_requests()


def test_cloud_files_are_served_only_to_the_user_they_were_made_for(linked, cloud):
    server, cookies = linked
    other = user_cookie(server, "otheruser")
    image = f"/app_data/images/users/{SUBJECT}/a.png"
    deck_id = str(uuid.uuid4())
    path = f"/api/v1/ppt/presentation/stream/{deck_id}"
    cloud.answers[path] = "stream"
    cloud.streams[path] = stream_of(deck_id, [{"id": str(uuid.uuid4()), "content": {"image": {"__image_url__": image}}}])
    r = server.get(path, cookies=cookies)
    assert r.status_code == 200
    r = server.get(image, cookies=cookies)
    assert r.status_code == 200 and r.content.startswith(b"\x89PNG")
    fetched = len(cloud.api_requests("/app_data/"))
    r = server.get(image, cookies=other)
    assert (r.status_code, r.json()) == (404, {"detail": "Asset not found"})
    assert len(cloud.api_requests("/app_data/")) == fetched


def test_mirrors_never_overwrite_another_users_rows(linked, cloud):
    server, cookies = linked
    other = user_cookie(server, "seconduser")
    other_id = user_id_of(server, "seconduser")
    r = server.post("/api/v1/ppt/presentation/create/blank", json={"title": "Mine", "n_slides": 1}, cookies=other)
    foreign_deck = r.json()["id"] if r.status_code in (200, 201) else None
    foreign_slide = str(uuid.uuid4())
    with db(server) as c:
        if not foreign_deck:
            foreign_deck = str(uuid.uuid4())
            c.execute("INSERT INTO presentations (id, owner_id, version, content, n_slides, language, created_at, "
                      "updated_at, generation_mode) VALUES (?, ?, 'v2-standard', 'theirs', 1, 'English', "
                      "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 'standard')",
                      (uuid.UUID(foreign_deck).hex, uuid.UUID(other_id).hex))
        c.execute("INSERT INTO slides (id, owner_id, presentation, layout_group, layout, \"index\", content) "
                  "VALUES (?, ?, ?, 'g', 'l', 0, '{\"theirs\": true}')",
                  (uuid.UUID(foreign_slide).hex, uuid.UUID(other_id).hex, uuid.UUID(foreign_deck).hex))
    before = presentation_row(server, foreign_deck)

    # A completed deck that names the other user's deck id: refused, nothing written.
    path = f"/api/v1/ppt/presentation/stream/{foreign_deck}"
    cloud.answers[path] = "stream"
    cloud.streams[path] = stream_of(foreign_deck, [{"id": str(uuid.uuid4())}], split=False)
    assert server.get(path, cookies=cookies).status_code == 200
    assert presentation_row(server, foreign_deck) == before

    # A deck of our own whose slide reuses the other user's slide id: that row stays theirs.
    own = str(uuid.uuid4())
    path = f"/api/v1/ppt/presentation/stream/{own}"
    cloud.answers[path] = "stream"
    cloud.streams[path] = stream_of(own, [{"id": foreign_slide, "content": {"ours": True}}], split=False)
    assert server.get(path, cookies=cookies).status_code == 200
    with db(server) as c:
        row = c.execute("SELECT owner_id, presentation, content FROM slides WHERE id = ?",
                        (uuid.UUID(foreign_slide).hex,)).fetchone()
    assert uuid.UUID(row[0]) == uuid.UUID(other_id) and json.loads(row[2]) == {"theirs": True}
    mine = slide_rows(server, own)
    assert len(mine) == 1 and uuid.UUID(mine[0][0]) != uuid.UUID(foreign_slide)


def test_a_silent_cloud_answers_502_and_the_server_keeps_serving(linked, cloud):
    server, cookies = linked
    cloud.answers["/api/v3/chat/history"] = "hang"
    started = time.time()
    r = server.get("/api/v1/ppt/chat/history", cookies=cookies, timeout=30)
    assert (r.status_code, r.json()["detail"]) == (502, "Could not connect to the Quorvalen cloud API")
    assert time.time() - started < 20
    assert server.get("/api/v1/auth/status").status_code == 200


def test_a_cloud_500_is_passed_through(linked, cloud):
    server, cookies = linked
    cloud.answers["/api/v1/ppt/template/all"] = (500, {"detail": "cloud broke"})
    r = server.get("/api/v1/ppt/template/all", cookies=cookies)
    assert (r.status_code, r.json()["detail"]) == (500, "cloud broke")
    assert server.get("/api/v1/auth/status").status_code == 200


def server_rss_kib(server):
    with open(f"/proc/{server.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def test_an_endless_frame_ends_the_stream_with_an_error_and_memory_stays_bounded(linked, cloud):
    server, cookies = linked
    deck_id = str(uuid.uuid4())
    path = f"/api/v1/ppt/presentation/stream/{deck_id}"
    cloud.answers[path] = "endless"
    before = server_rss_kib(server)
    r = server.get(path, cookies=cookies, stream=True, timeout=60)
    received = 0
    tail = b""
    for piece in r.iter_content(65536):
        received += len(piece)
        tail = (tail + piece)[-4096:]
        assert received < 64 << 20, "the endless frame was passed on without limit"
    assert received >= 15 << 20
    error = json.loads(tail.rsplit(b"data: ", 1)[1])
    assert error["type"] == "error" and "too large" in error["detail"]
    assert server_rss_kib(server) - before < 200 * 1024
    assert server.get("/api/v1/auth/status").status_code == 200


def test_a_forwarded_body_beyond_the_limit_is_refused(linked, cloud):
    server, cookies = linked
    big = b"x" * ((16 << 20) + 1024)
    r = server.post("/api/v1/ppt/files/upload", files={"files": ("big.txt", big, "text/plain")}, cookies=cookies,
                    timeout=120)
    assert (r.status_code, r.json()) == (413, {"detail": "Request body too large"})
    assert not cloud.api_requests("/api/v1/ppt/files/upload")


def test_community_paths_forward_and_answer_community_errors(linked, cloud):
    server, cookies = linked
    cloud.gallery["3"] = {"id": 3, "title": "Bold", "slides": ["<section/>"]}
    r = server.get("/api/v1/ppt/community/presentations?page=2", cookies=cookies)
    assert r.status_code == 200 and r.json()["query"] == "page=2"
    r = server.get("/api/v1/ppt/community/presentations/9", cookies=cookies)
    assert r.status_code == 404
    assert r.json()["detail"] == {"code": "community_presentation_not_found", "message": "Gone", "retryable": False}
    cloud.answers["/api/v3/community/presentations"] = (404, b"<html>missing</html>", "text/html")
    r = server.get("/api/v1/ppt/community/presentations", cookies=cookies)
    assert r.json()["detail"]["message"] == (
        "The Community gallery endpoint was not found. Check the Quorvalen Cloud connection.")
    r = server.post("/api/v1/ppt/community/presentations", json={}, cookies=cookies)
    assert r.status_code in (404, 405)


def test_an_upload_is_forwarded_as_one_multipart_body(linked, cloud):
    server, cookies = linked
    r = server.post("/api/v1/ppt/files/upload", files={"files": ("notes.txt", b"cloud notes", "text/plain")},
                    data={"purpose": "deck"}, cookies=cookies)
    assert r.json()["forwarded"] == "/api/v1/ppt/files/upload", r.text
    sent = cloud.api_requests("/api/v1/ppt/files/upload")[-1]
    boundary = sent["headers"]["content-type"].split("boundary=")[1]
    body = sent["body"]
    assert b'name="purpose"\r\n\r\ndeck\r\n' in body
    assert b'name="files"; filename="notes.txt"\r\nContent-Type: text/plain\r\n\r\ncloud notes\r\n' in body
    assert body.endswith(("--" + boundary + "--\r\n").encode())
