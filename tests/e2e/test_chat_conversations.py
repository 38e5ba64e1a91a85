"""The chat's conversation routes over HTTP: a deck's threads newest first with previews, one
thread's messages in order, deleting a thread, what another user sees (nothing, and never a 404),
and the refusal of malformed queries. Threads are written straight into the server's SQLite
database, the way the chat turn stores them."""
import uuid

import pytest

from auth_support import COOKIE, db, insert_user, login, setup_admin, user_id_of

CHAT = "/api/v1/ppt/chat"
DECKS = "/api/v1/ppt/presentation"


def store_message(server, owner, deck, thread, position, role, content, at, tool_calls=None):
    with db(server) as c:
        c.execute("INSERT INTO chat_history_messages (id, owner_id, presentation_id, conversation_id, position, role, "
                  "content, created_at, tool_calls) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  (uuid.uuid4().hex, uuid.UUID(owner).hex, uuid.UUID(deck).hex, uuid.UUID(thread).hex, position,
                   role, content, at, tool_calls))


def stored_count(server, thread):
    with db(server) as c:
        return c.execute("SELECT COUNT(*) FROM chat_history_messages WHERE conversation_id = ?",
                         (uuid.UUID(thread).hex,)).fetchone()[0]


@pytest.fixture(scope="module")
def signed_in(make_module_server):
    # Memory off: the history of a thread without rows is then plainly empty.
    s = make_module_server(env={"MEM0_ENABLED": "false"})
    setup_admin(s)
    insert_user(s, "bob", "password123")
    return s, {COOKIE: login(s)[0]}, {COOKIE: login(s, "bob", "password123")[0]}


@pytest.fixture
def two_users(signed_in):
    # The server and its users are shared by the module; every test gets a deck of its own.
    s, alice, bob = signed_in
    r = s.post(DECKS + "/create/blank", cookies=alice)
    assert r.status_code == 201, r.text
    return s, alice, bob, r.json()["id"], user_id_of(s, "admin")


def test_threads_are_listed_shown_and_deleted_for_their_owner_only(two_users):
    s, alice, bob, deck, alice_id = two_users
    older, newer = str(uuid.uuid4()), str(uuid.uuid4())
    store_message(s, alice_id, deck, older, 1, "user", "make the title red", "2026-01-01 10:00:00.000000")
    store_message(s, alice_id, deck, older, 2, "assistant", "  " + "é" * 205 + "  ", "2026-01-01 10:00:00.000001",
                  '["updateElement"]')
    store_message(s, alice_id, deck, newer, 2, "assistant", "Added it.", "2026-02-01 09:00:00.500000")
    store_message(s, alice_id, deck, newer, 1, "user", "add a slide", "2026-02-01 09:00:00.499999")

    r = s.get(CHAT + "/conversations", params={"presentation_id": deck}, cookies=alice)
    assert r.status_code == 200, r.text
    assert r.json() == [
        {"conversation_id": newer, "updated_at": "2026-02-01T09:00:00.500000Z", "last_message_preview": "Added it."},
        {"conversation_id": older, "updated_at": "2026-01-01T10:00:00.000001Z",
         "last_message_preview": "é" * 200 + "…"},
    ]
    r = s.get(CHAT + "/history", params={"presentation_id": deck, "conversation_id": newer}, cookies=alice)
    assert r.status_code == 200, r.text
    assert r.json() == {"presentation_id": deck, "conversation_id": newer, "messages": [
        {"role": "user", "content": "add a slide", "created_at": "2026-02-01T09:00:00.499999Z"},
        {"role": "assistant", "content": "Added it.", "created_at": "2026-02-01T09:00:00.500000Z"},
    ]}

    # Bob sees nothing of Alice's deck, and his delete removes nothing.
    assert s.get(CHAT + "/conversations", params={"presentation_id": deck}, cookies=bob).json() == []
    r = s.get(CHAT + "/history", params={"presentation_id": deck, "conversation_id": newer}, cookies=bob)
    assert (r.status_code, r.json()["messages"]) == (200, [])
    r = s.request("DELETE", CHAT + "/conversation", params={"presentation_id": deck, "conversation_id": newer},
                  cookies=bob)
    assert (r.status_code, r.content) == (204, b"")
    assert stored_count(s, newer) == 2

    r = s.request("DELETE", CHAT + "/conversation", params={"presentation_id": deck, "conversation_id": newer},
                  cookies=alice)
    assert (r.status_code, r.content) == (204, b"")
    assert stored_count(s, newer) == 0
    assert stored_count(s, older) == 2
    listed = s.get(CHAT + "/conversations", params={"presentation_id": deck}, cookies=alice).json()
    assert [t["conversation_id"] for t in listed] == [older]


def test_unknown_decks_and_threads_answer_empty_never_404(two_users):
    s, alice, _, deck, _ = two_users
    nowhere, thread = str(uuid.uuid4()), str(uuid.uuid4())
    assert s.get(CHAT + "/conversations", params={"presentation_id": nowhere}, cookies=alice).json() == []
    for d in (deck, nowhere):
        r = s.get(CHAT + "/history", params={"presentation_id": d, "conversation_id": thread}, cookies=alice)
        assert r.status_code == 200
        assert r.json() == {"presentation_id": d, "conversation_id": thread, "messages": []}
        r = s.request("DELETE", CHAT + "/conversation", params={"presentation_id": d, "conversation_id": thread},
                      cookies=alice)
        assert r.status_code == 204
    # Ids written in another usual form come back canonical.
    r = s.get(CHAT + "/history", params={"presentation_id": deck.upper(), "conversation_id": uuid.UUID(thread).hex},
              cookies=alice)
    assert (r.json()["presentation_id"], r.json()["conversation_id"]) == (deck, thread)


@pytest.mark.parametrize("path,method,params,errors", [
    ("/conversations", "GET", {}, [("missing", ["query", "presentation_id"])]),
    ("/conversations", "GET", {"presentation_id": "deck-1"}, [("uuid_parsing", ["query", "presentation_id"])]),
    ("/history", "GET", {"presentation_id": str(uuid.uuid4())}, [("missing", ["query", "conversation_id"])]),
    ("/history", "GET", {"presentation_id": "x", "conversation_id": "y"},
     [("uuid_parsing", ["query", "presentation_id"]), ("uuid_parsing", ["query", "conversation_id"])]),
    ("/conversation", "DELETE", {"conversation_id": str(uuid.uuid4())}, [("missing", ["query", "presentation_id"])]),
    ("/conversation", "DELETE", {"presentation_id": str(uuid.uuid4()), "conversation_id": "1' OR '1'='1"},
     [("uuid_parsing", ["query", "conversation_id"])]),
])
def test_malformed_queries_are_refused_before_any_read(two_users, path, method, params, errors):
    s, alice, _, _, _ = two_users
    r = s.request(method, CHAT + path, params=params, cookies=alice)
    assert r.status_code == 422, r.text
    assert [(e["type"], e["loc"]) for e in r.json()["detail"]] == errors


def test_the_routes_need_a_signed_in_caller_and_are_documented(two_users):
    s, alice, _, deck, _ = two_users
    r = s.get(CHAT + "/conversations", params={"presentation_id": deck})
    assert r.status_code == 401
    paths = s.get("/openapi.json", cookies=alice).json()["paths"]
    assert paths[CHAT + "/conversations"]["get"]["tags"] == ["Chat"]
    assert {p["name"] for p in paths[CHAT + "/history"]["get"]["parameters"]} == {"presentation_id",
                                                                                  "conversation_id"}
    assert "delete" in paths[CHAT + "/conversation"]
