"""The deck memory over HTTP: what a one-shot generation was made from (prompt, instructions,
outline prompts, document text, outline) and every slide edit are written under the deck's
scope, reach the model's prompt when the same deck is edited later, and go when the deck is
deleted, together with the chat memory of its conversations. With memory off, or when its start
gate fails, generation and edits work as before and their prompts carry no memory."""
import json
import os
import shutil
import sqlite3
import subprocess
import uuid

import pytest

from chat_support import CHAT, insert_template_deck, reply
from conftest import REPO
from generation_support import generation_env
from fake_model_hub import COMMIT, FakeModelHub

GENERATE = "/api/v1/ppt/presentation/generate"
EDIT = "/api/v1/ppt/slide/edit"
TOOL = os.path.join(REPO, "tests", "tools", "tiny_bert.py")
MEMORY_HEADING = "# Retrieved Presentation Memory Context"
GATE_LINE = ("Semantic memory is disabled: the embedding model 'BAAI/bge-small-en-v1.5' needed by the memory store is "
             "unavailable")
PROMPT = "Lighthouse keepers of the northern coast"
INSTRUCTIONS = "Mention the foghorn schedule"


@pytest.fixture
def fake(shared_fake):
    return shared_fake


@pytest.fixture(scope="module")
def tiny_model_cache(tmp_path_factory):
    """A tiny BERT-shaped encoder (32 dimensions, random weights) laid out as the default model."""
    work = tmp_path_factory.mktemp("tiny-memory-model")
    subprocess.run(["/usr/bin/python3", TOOL, "build", str(work / "tiny"), "--layer-std", "0.02", "--vocab-size", "400"],
                   check=True)
    cache = work / "cache"
    shutil.copytree(work / "tiny", cache / "bge-small-en-v1.5")
    return str(cache)


def start(make_server, fake, **memory):
    # The export points at a missing runner: each run ends with the deck stored and the export's failure.
    return make_server(env=generation_env(fake, EXPORT_PACKAGE_ROOT="/nonexistent/runner", **memory))


@pytest.fixture(scope="module")
def module_memory_server(make_module_server, module_fake, tiny_model_cache):
    # Memory is kept per deck: the tests that use the plain memory settings share this server.
    return start(make_module_server, module_fake, **memory_env(tiny_model_cache))


@pytest.fixture
def memory_server(module_memory_server, fake):
    return module_memory_server


def memory_env(cache):
    # The context limit is raised so that a search result is never cut: the tiny model's ranking
    # is arbitrary, and every entry of a small scope is among its top 8.
    return {"MEM0_EMBEDDER_CACHE_DIR": cache, "MEM0_EMBEDDING_DIMS": "32", "MEM0_MAX_CONTEXT_CHARS": "100000"}


def generate(server, **extra):
    server.post(GENERATE, json={"content": PROMPT, "instructions": INSTRUCTIONS, "n_slides": 2, **extra}, timeout=120)
    with sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db")) as c:
        deck = c.execute("SELECT id FROM presentations ORDER BY created_at DESC").fetchone()[0]
        slides = [r[0] for r in c.execute('SELECT id FROM slides WHERE presentation = ? ORDER BY "index"', (deck,))]
    return str(uuid.UUID(deck)), [str(uuid.UUID(s)) for s in slides]


def memory_rows(server, deck):
    index = os.path.join(server.root, "app_data", "mem0", "qdrant", "quorvalen_memories.sqlite3")
    with sqlite3.connect(index) as c:
        return [r[0] for r in c.execute("SELECT memory FROM memories WHERE user_id = ? ORDER BY created_at, rowid", (f"presentation:{deck}",))]


def edit(server, fake, slide_id, prompt):
    fake.reset()
    r = server.post(EDIT, json={"id": slide_id, "prompt": prompt}, timeout=120)
    assert r.status_code == 200, r.text
    systems = [q["body"]["messages"][0]["content"] for q in fake.requests()]
    assert len(systems) == 2, "one layout choice and one content edit"
    return r.json(), systems


def test_what_a_deck_was_made_from_reaches_a_later_edit_and_goes_with_the_deck(memory_server, fake):
    server = memory_server
    deck, slides = generate(server)
    other, _ = generate(server, content="Beekeeping in the city")

    rows = memory_rows(server, deck)
    tags = [row.split("\n", 1)[0] for row in rows]
    assert tags == ["[presentation_source_prompt]", "[presentation_generation_instructions]", "[outline_system_prompt]",
                    "[outline_user_prompt]", "[generated_outlines]"], tags
    assert rows[0] == "[presentation_source_prompt]\n" + PROMPT
    assert rows[1] == "[presentation_generation_instructions]\n" + INSTRUCTIONS
    assert "Number of Slides: 2" in rows[3] and PROMPT in rows[3]
    assert json.loads(rows[4].split("\n", 1)[1])["slides"][0]["content"].startswith("## ")

    # The first edit of the deck is given what it was made from, and nothing of the other deck.
    first, systems = edit(server, fake, slides[1], "Talk about the foghorn")
    for system in systems:
        assert MEMORY_HEADING in system
        memory = system.split(MEMORY_HEADING, 1)[1]
        assert "[presentation_source_prompt]\n" + PROMPT in memory
        assert "[generated_outlines]" in memory
        assert "Beekeeping" not in memory
    # The edit is remembered, and the next edit of the same deck is given it.
    rows = memory_rows(server, deck)
    assert rows[-1].startswith("[slide_edit]\nslide_index=1\nuser_edit_prompt=Talk about the foghorn\n"
                               "edited_slide_content={")
    _, systems = edit(server, fake, first["id"], "Shorter please")
    assert "user_edit_prompt=Talk about the foghorn" in systems[0].split(MEMORY_HEADING, 1)[1]

    assert server.request("DELETE", f"/api/v1/ppt/presentation/{deck}").status_code == 204
    assert memory_rows(server, deck) == []
    assert memory_rows(server, other), "the other deck keeps its memory"
    log = server.output()
    assert "Deck memory is disabled" not in log and "deck memory" not in log, log


def thread_memory(server, deck, prefix):
    """The chat memory kept under the deck's threads: {conversation id: [texts]}."""
    index = os.path.join(server.root, "app_data", "mem0", "qdrant", "quorvalen_memories.sqlite3")
    under = f"{prefix}:{deck}:conversation:"
    with sqlite3.connect(index) as c:
        rows = c.execute("SELECT user_id, memory FROM memories ORDER BY created_at, rowid").fetchall()
    threads = {}
    for scope, text in rows:
        if scope.startswith(under):
            threads.setdefault(scope[len(under):], []).append(text)
    return threads


# The chat memory may have a prefix of its own: the deck's threads are looked for under it.
@pytest.mark.parametrize("chat_prefix", [None, "chats"])
def test_deleting_a_deck_forgets_its_chat_threads_also_those_without_rows(make_server, fake, tiny_model_cache,
                                                                          chat_prefix, request):
    prefix = chat_prefix or "presentation"
    if chat_prefix:
        server = start(make_server, fake, **memory_env(tiny_model_cache), MEM0_CHAT_NAMESPACE_PREFIX=chat_prefix)
    else:
        server = request.getfixturevalue("memory_server")
    deck, other = insert_template_deck(server, ["title"]), insert_template_deck(server, ["title"])

    def turn(on_deck, text, answer):
        fake.script(reply(answer))
        r = server.post(CHAT + "/message", json={"presentation_id": on_deck, "message": text}, timeout=120)
        assert r.status_code == 200, r.text
        return r.json()["conversation_id"]

    with_rows = turn(deck, "Where does the lighthouse stand?", "On the northern cape.")
    without_rows = turn(deck, "Who keeps it?", "A keeper and her dog.")
    elsewhere = turn(other, "How many hives are there?", "Twelve hives.")
    # A thread whose rows are deleted lives on in the chat memory (it is read back from there).
    r = server.request("DELETE", CHAT + "/conversation",
                       params={"presentation_id": deck, "conversation_id": without_rows})
    assert r.status_code == 204
    threads = thread_memory(server, deck, prefix)
    assert sorted(threads) == sorted([with_rows, without_rows])
    assert "user=Who keeps it?\nassistant=A keeper and her dog." in threads[without_rows][0]

    assert server.request("DELETE", f"/api/v1/ppt/presentation/{deck}").status_code == 204
    assert thread_memory(server, deck, prefix) == {}
    assert list(thread_memory(server, other, prefix)) == [elsewhere], "the other deck keeps its threads"
    assert "Could not delete deck memory" not in server.output()


def test_markdown_decks_remember_only_their_prompt_and_outline(memory_server, fake):
    server = memory_server
    deck, _ = generate(server, content="", slides_markdown=["# One\nFirst", "# Two\nSecond"])
    rows = memory_rows(server, deck)
    assert [row.split("\n", 1)[0] for row in rows] == ["[presentation_generation_instructions]", "[generated_outlines]"]


@pytest.mark.parametrize("case", ["memory off", "no model", "hub with a broken model", "unusable folder"])
def test_without_a_working_memory_generation_and_edits_go_on_without_it(make_server, fake, tiny_model_cache,
                                                                         tmp_path, case):
    if case == "memory off":
        env = {**memory_env(tiny_model_cache), "MEM0_ENABLED": "false"}
    elif case == "no model":
        env = {"MEM0_EMBEDDER_CACHE_DIR": str(tmp_path / "empty-cache")}
    elif case == "hub with a broken model":
        hub = FakeModelHub().__enter__()
        hub.serve("BAAI/bge-small-en-v1.5", os.path.join(os.path.dirname(tiny_model_cache), "tiny"))
        hub.graph_answer = b"truncated"
        env = {**memory_env(str(tmp_path / "empty-cache")), "QUORVALEN_MODEL_DOWNLOADS": "on",
               "QUORVALEN_MODEL_HUB_URL": hub.url}
    else:
        blocker = tmp_path / "a-file"
        blocker.write_text("not a folder")
        env = {**memory_env(tiny_model_cache), "MEM0_DIR": str(blocker / "mem0")}
    server = start(make_server, fake, **env)
    deck, slides = generate(server)
    assert len(slides) == 2
    first, systems = edit(server, fake, slides[1], "Talk about the foghorn")
    assert all(MEMORY_HEADING not in system for system in systems)
    edit(server, fake, first["id"], "Shorter please")
    assert server.request("DELETE", f"/api/v1/ppt/presentation/{deck}").status_code == 204

    log = server.output()
    gate = log.count(GATE_LINE)
    build_failure = log.count("Could not initialise the shared semantic memory")
    if case == "memory off":
        assert (gate, build_failure) == (0, 0)
        assert not os.path.exists(os.path.join(server.root, "app_data", "mem0"))
    elif case in ("no model", "hub with a broken model"):
        # Logged once, at the first use; never tried again. The line names the settings that matter.
        assert (gate, build_failure) == (1, 0), log
        line = next(l for l in log.splitlines() if GATE_LINE in l)
        assert "(MEM0_EMBEDDER_CACHE_DIR)" in line and "MEM0_ENABLED=false" in line, line
        assert "scripts/fetch_models" in line and "MEM0_REQUIRE_SPACY_MODEL" not in line, line
        if case == "no model":
            assert "Model downloads are off (QUORVALEN_MODEL_DOWNLOADS)" in line, line
        else:
            assert "nothing of it was kept" in line, line
            assert not any(files for _, _, files in os.walk(tmp_path / "empty-cache"))
            hub.__exit__(None, None, None)
    else:
        assert (gate, build_failure) == (0, 1), log


def test_the_memory_model_is_fetched_from_the_hub_at_first_use(make_server, fake, tiny_model_cache, tmp_path):
    with FakeModelHub() as hub:
        hub.serve("BAAI/bge-small-en-v1.5", os.path.join(os.path.dirname(tiny_model_cache), "tiny"),
                  graph_in_onnx_folder=False)
        cache = tmp_path / "cache"
        server = start(make_server, fake, **memory_env(str(cache)), QUORVALEN_MODEL_DOWNLOADS="on",
                       QUORVALEN_MODEL_HUB_URL=hub.url)
        deck, _ = generate(server)
        assert "[presentation_source_prompt]\n" + PROMPT in memory_rows(server, deck)
        assert os.path.isfile(cache / "models--BAAI--bge-small-en-v1.5" / "snapshots" / COMMIT / "model.onnx")
        assert "Downloaded the embedding model BAAI/bge-small-en-v1.5" in server.output()
        assert sum("/revision/" in p for p in hub.paths()) == 1
