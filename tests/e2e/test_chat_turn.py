"""Chat turns over HTTP with the fake model scripting tool calls: a conversation that edits a
deck (slide added, chart data changed, theme applied, slide deleted) and is stored; the event
stream's order and payloads; argument repair; the tool-round limit; the tools offered to the
model; and the refusals that come before any model call."""
import concurrent.futures
import json
import uuid

import jsonschema
import pytest

from auth_support import COOKIE, insert_user, login, setup_admin, user_id_of
from chat_support import (CHAT, calls, deck_row, deck_slides, history_rows, insert_template_deck, read_events, reply,
                          tool_messages)
from generation_support import generation_env

CHART_PATH = "components[2].elements[0]"

TEMPLATE_TOOLS = [
    "addOutline", "updateOutline", "deleteOutline", "addNewSlide", "addNewSlideLayout", "getAvailableLayouts",
    "getAvailableBlocks", "getAvailableInfographics", "getContentSchemaFromLayoutId", "getTemplateSummary",
    "readSourceDocuments", "searchSlide", "getSlideAtIndex", "saveSlide", "updateSlide", "deleteSlide", "addElement",
    "addInfographic", "updateElement", "deleteElement", "addComponent", "createComponent", "updateComponent",
    "deleteComponent", "getPresentationTheme", "setPresentationTheme", "generateAssets",
]
SMART_TOOLS = ["getSmartPresentationContext", "readSourceDocuments", "searchSlide", "getSlideAtIndex",
               "generateAssets", "saveSlide", "deleteSlide"]
# The descriptions the model reads, where they are fixed word for word.
QUOTED_DESCRIPTIONS = {
    "deleteOutline": "Delete one outline item by zero-based index. This edits presentation.outlines only and does not "
                     "require a layout.",
    "addNewSlide": "Add a blank slide to the current presentation at a zero-based index or append when index is null.",
    "getAvailableLayouts": "List available slide layout ids, names, and summaries.",
    "searchSlide": "Search current slides for text/topics and return slide indices and snippets.",
    "updateSlide": "Replace an existing slide's layout/content by zero-based index.",
    "deleteSlide": "Delete an existing slide by zero-based index and reindex the rest.",
    "deleteElement": "Delete one rendered UI element by elementPath.",
    "updateComponent": "Move, resize, replace, duplicate, reorder, group, or ungroup rendered UI components by "
                       "componentId.",
    "getPresentationTheme": "Read the current presentation theme and available themes.",
    "setPresentationTheme": "Change the deck theme by theme name/id/query or customTheme payload.",
    "generateAssets": "Generate one or more image/icon assets for slide edits.",
}


@pytest.fixture
def fake(shared_fake):
    return shared_fake


@pytest.fixture(scope="module")
def module_chat_server(make_module_server, module_fake):
    # Every test chats about a deck of its own: one server serves them all.
    return make_module_server(env=generation_env(module_fake, MEM0_ENABLED="false"))


@pytest.fixture
def chat_server(module_chat_server, fake):
    return module_chat_server


def message(deck, text, **extra):
    return {"presentation_id": deck, "message": text, **extra}


def chat_requests(fake):
    return [r for r in fake.requests() if r["path"].endswith("/chat/completions")]


def test_a_conversation_edits_the_deck_and_is_stored(chat_server, fake):
    s = chat_server
    deck = insert_template_deck(s, ["title", "chart_with_commentary"])
    theme_before = deck_row(s, deck)["theme"]

    # Turn 1, streamed: read slide 2, then add a slide after it and change its chart's data.
    fake.script(
        calls(("getSlideAtIndex", {"index": 1, "includeFullContent": True}), thinking="Looking at slide 2 first."),
        calls(("addNewSlide", {"index": 2}),
              ("updateElement", {"index": 1, "elementPath": CHART_PATH,
                                 "chart": {"categories": ["Apples", "Pears"],
                                           "series": [{"name": "Fruit", "values": [10, 20]}]}}),
              text="Working on it."),
        reply("I added slide 3 and updated the chart on slide 2."),
    )
    r = s.post(CHAT + "/message/stream", json=message(deck, "Add a slide after slide 2 and chart Apples 10, Pears 20"))
    assert r.status_code == 200, r.text
    assert r.headers["content-type"].startswith("text/event-stream")
    events = read_events(r)
    kinds = [(e["type"], e.get("status") or e.get("trace", {}).get("kind")) for e in events]
    assert kinds == [
        ("status", "Reading deck context"),
        ("trace", "model_note"), ("trace", "tool_plan"), ("trace", "tool_call"), ("trace", "tool_call"),
        ("chunk", None), ("trace", "tool_plan"),
        ("trace", "tool_call"), ("trace", "tool_call"), ("trace", "tool_call"), ("trace", "tool_call"),
        ("chunk", None), ("chunk", None),
        ("status", "Saving chat"), ("complete", None),
    ], kinds
    traces = [e["trace"] for e in events if e["type"] == "trace"]
    assert traces[0] == {"kind": "model_note", "round": 1, "status": "info", "message": "Looking at slide 2 first."}
    assert traces[1] == {"kind": "tool_plan", "round": 1, "tools": ["getSlideAtIndex"],
                         "message": "Using tools: getSlideAtIndex"}
    assert traces[2] == {"kind": "tool_call", "round": 1, "tool": "getSlideAtIndex", "status": "start",
                         "message": "Opening the requested slide", "slide_index": 1, "slide_number": 2}
    assert traces[3]["status"] == "success" and traces[3]["slide_index"] == 1
    assert traces[4]["tools"] == ["addNewSlide", "updateElement"]
    assert [t["status"] for t in traces[5:9]] == ["start", "success", "start", "success"]
    assert traces[7] == {"kind": "tool_call", "round": 2, "tool": "updateElement", "status": "start",
                         "message": "Updating slide element", "slide_index": 1, "slide_number": 2,
                         "element_path": CHART_PATH}
    assert events[5] == {"type": "chunk", "chunk": "Working on it."}
    answer = "I added slide 3 and updated the chart on slide 2."
    assert "".join(e["chunk"] for e in events[11:13]) == answer
    complete = events[-1]["chat"]
    assert complete["response"] == answer
    assert complete["tool_calls"] == ["getSlideAtIndex", "addNewSlide", "updateElement"]
    conversation = complete["conversation_id"]
    uuid.UUID(conversation)

    slides = deck_slides(s, deck)
    assert [(i, layout) for i, layout, _ in slides][:2] == [(0, "title"), (1, "chart_with_commentary")]
    assert len(slides) == 3
    chart = slides[1][2]["components"][2]["elements"][0]
    assert chart["categories"] == ["Apples", "Pears"]
    assert [(x["name"], x["values"]) for x in chart["series"]] == [("Fruit", [10, 20])]

    # Turn 2, plain, same thread: apply a theme and delete the first slide.
    fake.script(calls(("setPresentationTheme", {"theme": "dark"})), calls(("deleteSlide", {"index": 0})),
                reply("Applied a dark theme and deleted slide 1."))
    r = s.post(CHAT + "/message", json=message(deck, "Use a dark theme and delete slide 1",
                                              conversation_id=conversation))
    assert r.status_code == 200, r.text
    assert r.json() == {"conversation_id": conversation, "response": "Applied a dark theme and deleted slide 1.",
                        "tool_calls": ["setPresentationTheme", "deleteSlide"]}
    slides = deck_slides(s, deck)
    assert [(i, layout) for i, layout, _ in slides][:1] == [(0, "chart_with_commentary")]
    assert len(slides) == 2
    assert slides[0][2]["components"][2]["elements"][0]["categories"] == ["Apples", "Pears"]
    row = deck_row(s, deck)
    assert row["n_slides"] == 2
    assert row["theme"] and row["theme"] != theme_before
    theme_envelope = tool_messages(chat_requests(fake)[-2])[0][1]
    assert theme_envelope["ok"] is True and theme_envelope["result"].get("applied") is True, theme_envelope

    # The second turn replayed the first as plain text, never its tool traffic.
    second_turn_first_call = chat_requests(fake)[-3]["body"]["messages"]
    assert [m["role"] for m in second_turn_first_call] == ["system", "user", "assistant", "user"]
    assert second_turn_first_call[2]["content"] == answer

    assert history_rows(s, deck) == [
        (conversation, 1, "user", "Add a slide after slide 2 and chart Apples 10, Pears 20", None),
        (conversation, 2, "assistant", answer, ["getSlideAtIndex", "addNewSlide", "updateElement"]),
        (conversation, 3, "user", "Use a dark theme and delete slide 1", None),
        (conversation, 4, "assistant", "Applied a dark theme and deleted slide 1.", ["setPresentationTheme", "deleteSlide"]),
    ]


def test_a_malformed_call_is_repaired_once_and_bad_calls_come_back_as_envelopes(chat_server, fake):
    s = chat_server
    deck = insert_template_deck(s, ["title", "bullets"])
    before = deck_slides(s, deck)
    element = {"type": "text", "name": "note", "decorative": False, "position": {"x": 100, "y": 600},
               "size": {"width": 300, "height": 40}, "text": "Note", "runs": [{"text": "Note"}]}
    fake.script(
        calls(("deleteSlide", "this is {not json"), ("inventedTool", {}), ("deleteSlide", {"index": 0, "extra": 1})),
        # The element arrives as an object inside fenced arguments: read, converted, run once.
        calls(("addElement", "```json\n" + json.dumps({"index": 1, "element": element, "componentId": None,
                                                        "insertIndex": "null"}) + "\n```")),
        reply("Added a note."),
    )
    r = s.post(CHAT + "/message", json=message(deck, "add a note to slide 2"))
    assert r.status_code == 200, r.text
    assert r.json()["tool_calls"] == ["deleteSlide", "inventedTool", "deleteSlide", "addElement"]

    requests = chat_requests(fake)
    bad = [envelope for _, envelope in tool_messages(requests[1])]
    assert [e["ok"] for e in bad] == [False, False, False]
    assert "JSON" in bad[0]["error"]
    assert bad[0]["recovery"]["guidance"][-1] == ("Return valid JSON only for tool arguments; avoid Markdown fences "
                                                   "in tool-call arguments.")
    assert bad[1] == {"ok": False, "tool": "inventedTool", "error": "Unsupported tool: inventedTool",
                      "recovery": {"retryable": False, "message": "Use one of the available chat tools.",
                                   "guidance": ["Choose a tool from the tool definitions."]}}
    assert "validation error" in bad[2]["error"]
    assert bad[2]["recovery"]["received_keys"] == ["extra", "index"]

    repaired = tool_messages(requests[2])[-1][1]
    assert repaired["ok"] is True, repaired
    assert repaired["repair"] == {"applied": True, "notes": ["Converted element from object to JSON string."]}
    slides = deck_slides(s, deck)
    assert [x[:2] for x in slides] == [x[:2] for x in before]
    assert slides[0] == before[0]
    assert "Note" in json.dumps(slides[1][2])


def test_the_forty_first_round_ends_the_turn(chat_server, fake):
    s = chat_server
    deck = insert_template_deck(s, ["title"])
    fake.script({**calls(("getContentSchemaFromLayoutId", {"layoutId": "missing"})), "times": 40},
                reply("Here is where things stand."))
    r = s.post(CHAT + "/message/stream", json=message(deck, "keep going"))
    assert r.status_code == 200
    events = read_events(r)
    requests = chat_requests(fake)
    assert len(requests) == 41
    assert all(req["body"].get("tools") for req in requests[:40])
    assert "tools" not in requests[40]["body"] and requests[40]["stream"] is False
    tail = [(e["type"], e.get("status") or e.get("trace", {}).get("kind")) for e in events[-5:]]
    assert tail == [("trace", "limit"), ("status", "Finalizing response"), ("chunk", None),
                    ("status", "Saving chat"), ("complete", None)]
    assert events[-5]["trace"] == {"kind": "limit", "message": "Reached tool-call limit before final answer; "
                                                               "attempting best-effort summary."}
    assert events[-1]["chat"]["response"] == "Here is where things stand."
    assert events[-1]["chat"]["tool_calls"] == ["getContentSchemaFromLayoutId"] * 40

    # When the final call gives nothing, the newest successful result message of round 40 answers.
    fake.reset()
    fake.script({**calls(("getContentSchemaFromLayoutId", {"layoutId": "missing"})), "times": 40}, reply(""))
    r = s.post(CHAT + "/message", json=message(deck, "keep going"), timeout=120)  # 41 model rounds
    assert r.json()["response"] == "Layout schema not found for the provided layout id."


def test_the_model_is_offered_the_declared_tools(chat_server, fake):
    s = chat_server
    validator = jsonschema.Draft202012Validator
    for mode, expected in (("standard", TEMPLATE_TOOLS), ("smart", SMART_TOOLS)):
        deck = insert_template_deck(s, ["title"], mode=mode)
        fake.reset()
        fake.script(reply("ok"))
        r = s.post(CHAT + "/message", json=message(deck, "hello", presentation_type=mode))
        assert r.status_code == 200, r.text
        body = chat_requests(fake)[0]["body"]
        tools = body["tools"]
        assert [t["function"]["name"] for t in tools] == expected
        for tool in tools:
            assert tool["type"] == "function"
            function = tool["function"]
            assert function["description"].strip(), function["name"]
            validator.check_schema(function["parameters"])
            assert function["parameters"]["type"] == "object"
            assert function.get("strict") in (None, False)
        if mode == "standard":
            by_name = {t["function"]["name"]: t["function"]["description"] for t in tools}
            for name, description in QUOTED_DESCRIPTIONS.items():
                assert by_name[name] == description
            assert "50" in by_name["addOutline"]
            system = body["messages"][0]
            assert system["role"] == "system"
            assert system["content"].startswith("You need to be a helpful slide AI assistant.")
        else:
            assert "Smart presentation assistant" in body["messages"][0]["content"]


@pytest.mark.parametrize("body, location", [
    ({"message": "x" * 8001}, ["body", "message"]),
    ({"attachments": [{"name": f"f{i}.pdf", "file_path": f"/tmp/f{i}.pdf"} for i in range(9)]}, ["body", "attachments"]),
    ({"extra": True}, ["body", "extra"]),
    ({"attachments": [{"type": "image", "name": "a.png", "file_path": "/tmp/a.png"}]}, ["body", "attachments", 0, "type"]),
    ({"presentation_type": "fancy"}, ["body", "presentation_type"]),
    ({"presentation_id": "not-a-uuid"}, ["body", "presentation_id"]),
])
def test_bad_requests_are_refused_before_any_model_call(chat_server, fake, body, location):
    s = chat_server
    deck = insert_template_deck(s, ["title"])
    for route in ("/message", "/message/stream"):
        r = s.post(CHAT + route, json={**message(deck, "hello"), **body})
        assert r.status_code == 422, r.text
        assert location in [e["loc"] for e in r.json()["detail"]], r.json()
    assert chat_requests(fake) == []


def test_turn_errors_in_both_forms(chat_server, fake):
    s = chat_server
    deck = insert_template_deck(s, ["title"])
    missing = str(uuid.uuid4())
    cases = [
        (message(deck, "   "), 400, "Message is required"),
        (message(missing, "hi"), 404, "Presentation not found"),
        (message(deck, "hi", presentation_type="smart"), 400,
         "Presentation type does not match the stored generation mode."),
    ]
    for body, status, detail in cases:
        r = s.post(CHAT + "/message", json=body)
        assert (r.status_code, r.json()) == (status, {"detail": detail})
        events = read_events(s.post(CHAT + "/message/stream", json=body))
        assert events == [{"type": "status", "status": "Reading deck context"}, {"type": "error", "detail": detail}]
    assert chat_requests(fake) == []

    # A failing model: the plain route answers with the provider error, the stream with one error
    # event; no chat rows are stored.
    fake.script({"kind": "http_error", "status": 500}, {"kind": "http_error", "status": 500})
    r = s.post(CHAT + "/message", json=message(deck, "hi"))
    assert r.status_code >= 400
    events = read_events(s.post(CHAT + "/message/stream", json=message(deck, "hi")))
    assert events[0] == {"type": "status", "status": "Reading deck context"}
    assert events[-1]["type"] == "error" and events[-1]["detail"]
    assert history_rows(s, deck) == []

    # An empty model answer is stored as the fallback reply and sent as one chunk.
    fake.script(reply(""))
    events = read_events(s.post(CHAT + "/message/stream", json=message(deck, "hi")))
    assert {"type": "chunk", "chunk": "I could not generate a response for that request."} in events
    assert events[-1]["chat"]["response"] == "I could not generate a response for that request."


def test_another_users_deck_is_out_of_reach(make_server, fake):
    s = make_server(env=generation_env(fake, MEM0_ENABLED="false", DISABLE_AUTH=None))
    setup_admin(s)
    insert_user(s, "bob", "password123")
    alice = {COOKIE: login(s)[0]}
    bob = {COOKIE: login(s, "bob", "password123")[0]}
    deck = insert_template_deck(s, ["title", "bullets"], owner=user_id_of(s, "admin"))
    before = deck_slides(s, deck)
    fake.script(calls(("deleteSlide", {"index": 0})), reply("done"))
    r = s.post(CHAT + "/message", json=message(deck, "delete slide 1"), cookies=bob)
    assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"})
    assert chat_requests(fake) == []
    assert deck_slides(s, deck) == before

    r = s.post(CHAT + "/message", json=message(deck, "delete slide 1"), cookies=alice)
    assert r.status_code == 200, r.text
    assert len(deck_slides(s, deck)) == 1


def test_writers_of_one_deck_at_once_leave_it_whole(chat_server, fake):
    """Two chat turns that delete slides, a records update of the whole deck and, in the second
    round, the deletion of the deck, all at once. Every answer is 200 (204 for the deletion) or,
    after the deletion, 404; never a 500 of a broken constraint. The deck ends whole: as many
    slide rows as n_slides says, at indexes 0..n-1, or gone with its slides and its thread."""
    s = chat_server
    for with_delete in (False, True):
        deck = insert_template_deck(s, ["title", "chart_with_commentary"] * 4)
        sent = s.get(f"/api/v1/ppt/presentation/{deck}").json()["slides"]
        # The update sends the deck back in reverse order, one slide fewer.
        slides = [{**slide, "index": i} for i, slide in enumerate(reversed(sent[1:]))]
        update = {"id": deck, "n_slides": len(slides), "theme": {}, "slides": slides}
        turn = calls(("deleteSlide", {"index": 0}))
        turn["delay_ms"] = 30  # the turns' edits land while the other writers run
        fake.script(turn, dict(turn), reply("Deleted."), reply("Deleted."))

        def chat():
            return s.post(CHAT + "/message", json=message(deck, "delete slide 1"), timeout=120).status_code

        def patch():
            return s.request("PATCH", "/api/v1/ppt/presentation/update", json=update, timeout=120).status_code

        def delete():
            return s.request("DELETE", f"/api/v1/ppt/presentation/{deck}", timeout=120).status_code

        writers = [chat, chat, patch] + ([delete] if with_delete else [])
        with concurrent.futures.ThreadPoolExecutor(len(writers)) as pool:
            answers = list(pool.map(lambda w: w(), writers))
        rows = deck_slides(s, deck)
        if with_delete:
            assert answers[3] == 204, answers
            assert all(a in (200, 404) for a in answers[:3]), answers
            assert rows == [] and history_rows(s, deck) == []
        else:
            assert answers == [200, 200, 200], answers
            assert [i for i, _, _ in rows] == list(range(deck_row(s, deck)["n_slides"]))
