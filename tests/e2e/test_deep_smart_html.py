"""Smart slide HTML that nests without end, in the forms that readers other than the HTML parser
took for something else (a comment, an attribute, foreign content, raw text), through every road
that stores a Smart slide: the two records routes, the chat's saveSlide and a Smart deck's model
answer. Each is refused with a message that says why, quickly, nothing is stored and the server
keeps serving."""
import json
import time
import uuid

import pytest

from auth_support import db
from chat_support import CHAT, calls, insert_template_deck, reply, tool_messages

BASE = "/api/v1/ppt/presentation"
STREAM = BASE + "/stream/"
CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"
TOO_DEEP = "nests its elements deeper than 512 levels"
# How long a refusal may take before it counts as a stall. The speed of the reading and the
# refusal is measured in bench/, not here: these bounds catch what the parser's depth and the
# linear reading prevent (a parse or a scan growing with the square of the input, a crash).
STALL_SECONDS = 30

# (prefix, repeated piece): what the old count read as text, an attribute or closed elements.
FORMS = [("<!-->", "<div>"), ("<!--->", "<div>"), ('<div x"y>', "<div>"),
         ("<svg><foreignObject>", "<div/>"), ("<noscript>", "<div>")]
FORM_IDS = ["comment-ends-at-once", "comment-of-one-dash", "quote-in-name", "foreign-object", "noscript"]


def deep(prefix, piece, levels, wrap=True):
    inner = prefix + piece * levels + "-->"
    return f'<section data-slide-type="content" class="{CANVAS}">{inner}</section>' if wrap else inner


@pytest.fixture(scope="module")
def records_server(make_module_server):
    return make_module_server(env={"DISABLE_AUTH": "true"})


def alive(server):
    r = server.get(BASE + "/all", timeout=5)
    assert r.status_code == 200, r.text


def timed(call):
    started = time.monotonic()
    r = call()
    return r, time.monotonic() - started


@pytest.mark.parametrize("form", FORMS, ids=FORM_IDS)
def test_the_records_routes_refuse_a_deep_slide_and_keep_the_stored_one(records_server, form):
    s = records_server
    deck = s.post(BASE + "/create/blank").json()
    slide = deck["slides"][0]
    kept = s.request("PATCH", BASE + "/slide_update",
                     json={"slide": {**slide, "html_content": f'<section class="{CANVAS}"><p>Kept</p></section>'}})
    assert kept.status_code == 200, kept.text
    slide = kept.json()
    for levels in (100_000, 1_000_000):
        html = deep(*form, levels)
        for route, body in (("/slide_update", {"slide": {**slide, "html_content": html}}),
                            ("/update", {"id": deck["id"], "slides": [{**slide, "html_content": html}]})):
            r, seconds = timed(lambda: s.request("PATCH", BASE + route, json=body, timeout=30))
            assert seconds < STALL_SECONDS, (route, levels, seconds)
            if levels == 100_000:
                assert r.status_code == 422, (route, r.status_code, r.text[:300])
                assert TOO_DEEP in r.text, r.text[:300]
            else:
                # Five megabytes and more: past the body limit before anything is parsed.
                assert r.status_code == 413, (route, r.status_code, r.text[:300])
            alive(s)
    stored = s.get(BASE + "/" + deck["id"]).json()["slides"][0]
    assert "Kept" in stored["html_content"]


@pytest.fixture(scope="module")
def chat_server(make_module_server, module_fake):
    from generation_support import generation_env
    return make_module_server(env=generation_env(module_fake, MEM0_ENABLED="false"))


def stored_html(server, deck):
    with db(server) as c:
        return [r[0] for r in c.execute('SELECT html_content FROM slides WHERE presentation = ? ORDER BY "index"',
                                        (uuid.UUID(deck).hex,)).fetchall()]


SAVE_SLIDE_MAX_CHARACTERS = 500_000  # the tool's own limit on its html argument


# 100,000 levels of the shorter forms are just past the tool's limit on its argument, which
# refuses them first; as many levels as fit under it reach the cleaner, which must refuse them.
@pytest.mark.parametrize("levels", [100_000, 1_000_000, "as many as fit"])
def test_the_chat_s_save_slide_hears_why_and_the_deck_stays(chat_server, shared_fake, levels):
    s, fake = chat_server, shared_fake
    deck = insert_template_deck(s, ["title"], mode="smart")
    before = stored_html(s, deck)
    # A million levels are five megabytes a call, sent back with every later round: one form.
    forms = FORMS[:1] if levels == 1_000_000 else FORMS
    htmls = [deep(prefix, piece, levels if levels != "as many as fit" else
                  (SAVE_SLIDE_MAX_CHARACTERS - 100) // len(piece), wrap=False) for prefix, piece in forms]
    fake.script(*[calls(("saveSlide", {"html": html, "index": 0, "replaceOldSlideAtIndex": True})) for html in htmls],
                reply("I could not save that slide."))
    r, seconds = timed(lambda: s.post(CHAT + "/message", timeout=120,
                                      json={"presentation_id": deck, "message": "Nest it",
                                            "presentation_type": "smart"}))
    assert r.status_code == 200, r.text[:300]
    # Each refusal from the moment the model's call had been sent whole to the model's next
    # call, which carries it: the reading kept up with the model and the refusal took no time of
    # its own. The whole turn only has to end (the fake's own writing and reading of megabytes
    # a round are most of it).
    rounds = fake.requests()[-(len(htmls) + 1):]
    assert len(rounds) == len(htmls) + 1
    # The bound is a stall's, not a speed goal (bench/smart_stream_bench.cpp measures the
    # reading): under a full test run on few cores a refusal has taken up to 9 s here, where the
    # faults this guards against took minutes or ended the server.
    for call, following in zip(rounds, rounds[1:]):
        heard = following["started_at"] - call["answer_sent_at"]
        assert heard < STALL_SECONDS, (heard, seconds)
    assert seconds < 120, seconds
    # Every round carries the envelopes of the rounds before it: the last request has them all.
    envelopes = [json.dumps(env) for _, env in tool_messages(rounds[-1])]
    assert len(envelopes) == len(htmls), envelopes
    for html, envelope in zip(htmls, envelopes):
        expected = TOO_DEEP if len(html) <= SAVE_SLIDE_MAX_CHARACTERS else "at most 500000 characters"
        assert expected in envelope, (len(html), envelope[:300])
    # An html past the tool's limit goes back to the model in every later round: only as a
    # stand-in of its first characters, so each next call stays small whatever the model sent.
    sent = [call for request in rounds[-1:] for call in assistant_calls(request)]
    assert len(sent) == len(htmls)
    within = 0
    for html, call, following in zip(htmls, sent, rounds[1:]):
        arguments = json.loads(call["function"]["arguments"])
        if len(html) <= SAVE_SLIDE_MAX_CHARACTERS:
            within += len(html)
            assert arguments["html"] == html
        else:
            assert len(call["function"]["arguments"]) < 8_000, len(call["function"]["arguments"])
            assert arguments["html"].startswith(html[:1000])
            assert arguments["html"].endswith(" bytes cut: over the limit]"), arguments["html"][-100:]
        # The prompt, the tools and the envelopes are some tens of kilobytes.
        assert len(json.dumps(following["body"])) < within + 200_000, (len(html), within)
    assert stored_html(s, deck) == before
    alive(s)


def assistant_calls(request):
    return [call for message in request["body"]["messages"] if message.get("role") == "assistant"
            for call in message.get("tool_calls") or []]


@pytest.fixture(scope="module")
def smart_server(make_module_server, module_fake):
    env = {**module_fake.custom_env(), "DISABLE_AUTH": "true", "CAN_CHANGE_KEYS": "false",
           "DISABLE_IMAGE_GENERATION": "true", "EXPORT_PACKAGE_ROOT": "/nonexistent/runner"}
    return make_module_server(env=env)


def smart_deck(server, n_slides):
    deck = uuid.uuid4()
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, version, content, n_slides, language, created_at, updated_at, "
                  "generation_mode) VALUES (?, 'v2-standard', 'Bees', ?, '', '2026-01-01 00:00:00.000000', "
                  "'2026-01-01 00:00:00.000000', 'smart')", (deck.hex, n_slides))
    return str(deck)


def good_slide(position):
    return (f'<section data-slide-type="{"title" if position == 0 else "content"}" class="{CANVAS} bg-white">'
            f'<div class="flex h-full flex-col justify-center gap-6 p-16"><h2 class="text-5xl font-bold">Heading '
            f'{position + 1}</h2><p class="text-2xl">Facts about bees.</p></div></section>')


def block(html):
    return f"<!-- SLIDE_START -->\n{html}\n<!-- SLIDE_END -->\n"


def events_of(response):
    out, buffer = [], b""
    for piece in response.iter_content(chunk_size=None):
        buffer += piece
        while b"\n\n" in buffer:
            frame, buffer = buffer.split(b"\n\n", 1)
            out.append(json.loads(frame.decode().split("\n")[1][6:]))
    return out


SMART_SLIDE_MAX_BYTES = 500_000  # the longest slide block a Smart deck answer may hold
TOO_LONG = f"The slide's HTML is longer than {SMART_SLIDE_MAX_BYTES} bytes"


# A block longer than the longest slide (500,000 bytes: 100,000 levels of the shorter forms are
# just past it, a million are five megabytes) is refused once the stream passes the limit, while
# the model still writes, and the rest is not read; as many levels as fit under it reach the
# HTML checks, which refuse the nesting.
@pytest.mark.parametrize("levels", [100_000, 1_000_000, "as many as fit"])
@pytest.mark.parametrize("form", FORMS, ids=FORM_IDS)
def test_a_smart_deck_s_deep_slide_is_refused_and_the_model_hears_why(smart_server, shared_fake, form, levels):
    s, fake = smart_server, shared_fake
    deck = smart_deck(s, 2)
    prefix, piece = form
    if levels == "as many as fit":
        levels = (SMART_SLIDE_MAX_BYTES - 200 - len(prefix)) // len(piece)
    html = deep(prefix, piece, levels)
    fits = len(html.encode()) <= SMART_SLIDE_MAX_BYTES
    before = "<!-- PRESENTATION_TITLE: Bees -->\n" + block(good_slide(0))
    answer = before + block(html)
    # Streamed in pieces of up to 4 KiB (random lengths, so markers split), each event written in
    # parts; the fake notes when the block's first bytes past the limit were written.
    past_the_limit = len(before) + len(block("")) + SMART_SLIDE_MAX_BYTES
    fake.script({"kind": "text", "text": answer, "split_seed": 5, "split_max": 4096, "match": {"stream": True},
                 "mark_after": past_the_limit},
                {"kind": "text", "text": "<!-- PRESENTATION_TITLE: Bees -->\n" + block(good_slide(1)), "split_seed": 6,
                 "match": {"stream": True, "contains": "Slides 1-1 are"}})
    started = time.monotonic()
    with s.get(STREAM + deck, stream=True, timeout=60) as r:
        assert r.status_code == 200, r.text
        events = events_of(r)
    whole = time.monotonic() - started
    assert events[-1]["type"] == "complete", events[-1]
    deep_call, retry = [req for req in fake.requests() if req["stream"]]
    assert (TOO_DEEP if fits else TOO_LONG) in retry["body"]["messages"][-1]["content"]
    # Until the model's next call, which carries the reason, from when the answer had been sent
    # as far as it decides: its last byte when it was read whole, the first byte past the limit
    # when the reader stopped it early. The reading kept up with the model, and the refusal took
    # no time of its own.
    # (A reader that stops the call early may still find the fake done on a loaded machine.)
    if fits:
        assert deep_call["stream_end"] == "done"
        heard = retry["started_at"] - deep_call["answer_sent_at"]
    else:
        heard = retry["started_at"] - deep_call["mark_at"]
    assert heard < STALL_SECONDS, (heard, whole)
    assert whole < 120, (whole, heard)  # both calls, the fake's own writing and the stream's start
    assert all(len(html) < 10_000 for html in stored_html(s, deck))
    alive(s)
