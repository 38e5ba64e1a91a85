"""Helpers of the chat end-to-end suites: template decks written straight into the database,
the chat's event stream read frame by frame, and the fake model's tool-call answers."""
import json
import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from auth_support import db  # noqa: E402

CHAT = "/api/v1/ppt/chat"


def template_layouts(*ids):
    with open(os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "templates", "general", "template.json")) as f:
        layouts = {l["id"]: l for l in json.load(f)["layouts"]}
    return [layouts[i] for i in ids]


def insert_template_deck(server, layout_ids, owner=None, mode="standard"):
    """A deck of the general template: one slide per layout id, each holding that layout's tree."""
    deck = uuid.uuid4()
    layouts = template_layouts(*dict.fromkeys(layout_ids))
    payload = {"layouts": layouts, "name": "general", "template_id": "general", "icon_type": "bold",
               "icon_weight": "bold"}
    by_id = {l["id"]: l for l in layouts}
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, owner_id, version, content, n_slides, language, title, created_at, "
                  "updated_at, layout, generation_mode) VALUES (?, ?, 'v1-standard', 'p', ?, 'English', 'Deck', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', ?, ?)",
                  (deck.hex, owner and uuid.UUID(owner).hex, len(layout_ids), json.dumps(payload), mode))
        for i, layout_id in enumerate(layout_ids):
            c.execute('INSERT INTO slides (id, owner_id, presentation, layout_group, layout, "index", content, ui) '
                      "VALUES (?, ?, ?, 'general', ?, ?, ?, ?)",
                      (uuid.uuid4().hex, owner and uuid.UUID(owner).hex, deck.hex, layout_id, i,
                       json.dumps({"title": f"Slide {i}"}), json.dumps(by_id[layout_id])))
    return str(deck)


def deck_slides(server, deck):
    """[(index, layout, ui)] of the stored slides, in index order."""
    with db(server) as c:
        rows = c.execute('SELECT "index", layout, ui FROM slides WHERE presentation = ? ORDER BY "index"',
                         (uuid.UUID(deck).hex,)).fetchall()
    return [(i, layout, json.loads(ui) if ui else None) for i, layout, ui in rows]


def deck_row(server, deck):
    with db(server) as c:
        theme, n_slides = c.execute("SELECT theme, n_slides FROM presentations WHERE id = ?",
                                    (uuid.UUID(deck).hex,)).fetchone()
    return {"theme": json.loads(theme) if theme else None, "n_slides": n_slides}


def history_rows(server, deck):
    with db(server) as c:
        rows = c.execute("SELECT conversation_id, position, role, content, tool_calls FROM chat_history_messages "
                         "WHERE presentation_id = ? ORDER BY position", (uuid.UUID(deck).hex,)).fetchall()
    return [(str(uuid.UUID(cid)), pos, role, content, json.loads(calls) if calls else None)
            for cid, pos, role, content, calls in rows]


def read_events(response):
    """The data objects of a chat event stream, in order; every frame must be a "response" event."""
    events = []
    for frame in response.text.split("\n\n"):
        if not frame.strip():
            continue
        lines = frame.split("\n")
        assert lines[0] == "event: response", frame
        assert lines[1].startswith("data: "), frame
        events.append(json.loads(lines[1][len("data: "):]))
    return events


def calls(*pairs, text=None, thinking=None):
    """A scripted model answer that calls tools: pairs of (name, arguments)."""
    answer = {"kind": "tool_calls", "calls": [{"name": n, "arguments": a} for n, a in pairs]}
    if text is not None:
        answer["text"] = text
    if thinking is not None:
        answer["thinking"] = thinking
    return answer


def reply(text):
    return {"kind": "text", "text": text}


def tool_messages(request):
    """The tool-response messages a model request carried, as (tool_call_id, parsed envelope)."""
    out = []
    for message in request["body"]["messages"]:
        if message.get("role") == "tool":
            content = message["content"]
            text = content if isinstance(content, str) else "".join(p.get("text", "") for p in content)
            out.append((message.get("tool_call_id"), json.loads(text)))
    return out
