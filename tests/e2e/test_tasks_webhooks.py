"""Async task records, webhook subscriptions and the mock payloads over HTTP."""
import os
import sqlite3
import uuid

import pytest

TASKS = "/api/v1/async-tasks"


def insert_tasks(server, rows):
    db = sqlite3.connect(os.path.join(server.env["APP_DATA_DIRECTORY"], "fastapi.db"))
    with db:
        for task_id, status, created, task_type in rows:
            db.execute(
                "INSERT INTO async_tasks (id, owner_id, type, status, message, error, data, payload,"
                " created_at, updated_at) VALUES (?, NULL, ?, ?, 'queued', NULL, '{}', NULL, ?, ?)",
                (task_id, task_type, status, created, created))
    db.close()


@pytest.fixture(scope="module")
def restarted(make_module_server):
    """A server restarted over records left by an earlier process (the tests only read it)."""
    first = make_module_server(env={"DISABLE_AUTH": "true"})
    first.stop()
    insert_tasks(first, [
        ("task-a", "pending", "2024-01-01 10:00:00.000000", "presentation.generate"),
        ("task-b", "completed", "2024-01-01 11:00:00.000000", "template.create"),
        ("task-c", "pending", "2024-01-01 12:00:00.000000", "presentation.generate"),
    ])
    return make_module_server(env={"DISABLE_AUTH": "true"}, root=first.root)


def test_pending_tasks_are_failed_at_start(restarted):
    assert "Marked 2 interrupted background task(s) as failed" in restarted.output()
    a = restarted.get(TASKS + "/status/task-a").json()
    assert set(a) == {"id", "type", "status", "message", "error", "data", "created_at", "updated_at"}
    assert a["status"] == "error"
    assert a["message"] == "Background task interrupted by server restart"
    assert a["error"] == {"status_code": 503,
                          "detail": "The server restarted before this background task completed. Please start a new job."}
    assert restarted.get(TASKS + "/status/task-b").json()["status"] == "completed"


@pytest.mark.parametrize("query,ids", [
    ({}, ["task-c", "task-b", "task-a"]),
    ({"order": "asc"}, ["task-a", "task-b", "task-c"]),
    ({"created_at_from": "2024-01-01T11:00:00", "created_at_to": "2024-01-01T11:00:00Z"}, ["task-b"]),
    ({"created_at": "2024-01-01T11:00:00"}, ["task-c", "task-b"]),
    ({"created_at": "2024-01-01T12:00:00", "created_at_from": "2024-01-01T10:00:00"}, ["task-c", "task-b", "task-a"]),
    ({"type": "template.create"}, ["task-b"]),
    ({"status": "error"}, ["task-c", "task-a"]),
    ({"limit": "200", "offset": "1"}, ["task-b", "task-a"]),
    ({"limit": "1"}, ["task-c"]),
    ({"offset": "10"}, []),
])
def test_list_filters_bounds_and_order(restarted, query, ids):
    r = restarted.get(TASKS, params=query)
    assert r.status_code == 200, r.text
    assert [t["id"] for t in r.json()] == ids


@pytest.mark.parametrize("query", [{"limit": "201"}, {"limit": "0"}, {"offset": "-1"}, {"status": "running"},
                                   {"order_by": "id"}, {"order": "sideways"}, {"created_at_to": "soon"}])
def test_bad_list_values_answer_422(restarted, query):
    r = restarted.get(TASKS, params=query)
    assert r.status_code == 422
    assert r.json()["detail"][0]["loc"][0] == "query"


def test_unknown_task_answers_404(shared_server):
    r = shared_server.get(TASKS + "/status/task-nope")
    assert r.status_code == 404 and r.json() == {"detail": "No async task found"}


def test_subscribe_and_unsubscribe(make_server):
    s = make_server(env={"DISABLE_AUTH": "true", "WEBHOOK_ALLOW_PRIVATE_ADDRESSES": "true"})
    r = s.post("/api/v1/webhook/subscribe", json={"url": "http://127.0.0.1:9/hook", "secret": "s",
                                                   "event": "presentation.generation.completed"})
    assert r.status_code == 201, r.text
    hook_id = r.json()["id"]
    assert hook_id.startswith("webhook-") and len(hook_id) == len("webhook-") + 64
    assert s.request("DELETE", "/api/v1/webhook/unsubscribe", json={"id": hook_id}).status_code == 204
    r = s.request("DELETE", "/api/v1/webhook/unsubscribe", json={"id": hook_id})
    assert r.status_code == 404 and r.json() == {"detail": "Webhook subscription not found"}


@pytest.mark.parametrize("body", [
    {"url": "http://example.com/h", "event": "presentation.generated"},
    {"event": "presentation.generation.failed"},
    {"url": "http://example.com/h"},
])
def test_bad_subscriptions_answer_422(shared_server, body):
    assert shared_server.post("/api/v1/webhook/subscribe", json=body).status_code == 422


@pytest.mark.parametrize("url", ["http://127.0.0.1:9/hook", "http://169.254.169.254/latest", "file:///etc/passwd",
                                 "http://[::1]:9/"])
def test_inner_addresses_are_refused_without_the_setting(shared_server, url):
    r = shared_server.post("/api/v1/webhook/subscribe", json={"url": url, "event": "presentation.generation.failed"})
    assert r.status_code == 400, r.text


def test_mock_payloads(make_server):
    s = make_server(env={"DISABLE_AUTH": "true", "NEXT_PUBLIC_FAST_API": "https://api.example.com/"})
    completed = s.get("/api/v1/mock/presentation-generation-completed").json()
    assert len(completed) == 1
    uuid.UUID(completed[0]["presentation_id"])
    assert completed[0]["path"] == "https://api.example.com/app_data/exports/test.pdf"
    assert completed[0]["edit_path"] == "/presentation?id=123"
    assert s.get("/api/v1/mock/presentation-generation-failed").json() == [
        {"status_code": 500, "detail": "Presentation generation failed"}]
