"""The sentence-embedding models fetched from a model hub on first use, over HTTP: a fake hub on
127.0.0.1 serves a tiny encoder under the icon model's repository name. The first icon search
downloads it into the cache folder and answers icons; the next server finds it and asks the hub
nothing; with downloads off no request reaches the hub; a hub that lies or stalls leaves the
cache folder clean, says why in the log, and the search still answers (an empty list)."""
import json
import os
import subprocess
import sys
import time

import pytest

from conftest import BINARY, INSTALLATION, REPO

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from fake_model_hub import COMMIT, FakeModelHub  # noqa: E402

TOOL = os.path.join(REPO, "tests", "tools", "tiny_bert.py")
ICON_REPO = "sentence-transformers/all-MiniLM-L6-v2"
MEMORY_REPO = "BAAI/bge-small-en-v1.5"
SEARCH = "/api/v1/ppt/icons/search"


@pytest.fixture(scope="module")
def tiny_model(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tiny-icon-model") / "tiny"
    subprocess.run(["/usr/bin/python3", TOOL, "build", str(folder), "--layer-std", "0.02", "--vocab-size", "2000",
                    "--words-from", os.path.join(REPO, "assets", "icons.json")], check=True)
    return str(folder)


@pytest.fixture
def hub(tiny_model):
    with FakeModelHub() as h:
        h.serve(ICON_REPO, tiny_model)
        h.serve(MEMORY_REPO, tiny_model, graph_in_onnx_folder=False)
        yield h


def airplane_query():
    # The tiny model has random weights, so the query is an indexed text itself.
    with open(os.path.join(REPO, "assets", "icons.json")) as f:
        icon = next(i for i in json.load(f)["icons"] if i["name"] == "airplane-tilt-bold")
    return icon["name"] + "||" + icon["tags"]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder) for d, _, names in os.walk(folder) for n in names)


def hub_env(hub, cache, downloads="on", **extra):
    return {"DISABLE_AUTH": "true", "QUORVALEN_MODEL_DOWNLOADS": downloads, "QUORVALEN_MODEL_HUB_URL": hub.url,
            "QUORVALEN_FASTEMBED_ICON_CACHE_DIR": str(cache), **extra}


def test_the_first_search_downloads_the_model_and_the_next_server_finds_it(make_server, hub, tmp_path):
    cache = tmp_path / "cache"
    s = make_server(env=hub_env(hub, cache))
    r = s.get(SEARCH, params={"query": airplane_query(), "limit": 2, "icon_weight": "fill"}, timeout=300)
    assert r.status_code == 200
    assert r.json()[0] == "/static/icons/fill/airplane-tilt-fill.svg"
    snapshot = f"models--sentence-transformers--all-MiniLM-L6-v2/snapshots/{COMMIT}"
    assert files_under(cache) == sorted([
        "models--sentence-transformers--all-MiniLM-L6-v2/refs/main",
        *(f"{snapshot}/{n}" for n in ("config.json", "onnx/model.onnx", "special_tokens_map.json",
                                      "tokenizer.json", "tokenizer_config.json"))])
    log = s.output()
    assert f"Downloading the embedding model {ICON_REPO} from {hub.url}/{ICON_REPO}" in log
    assert f"Downloaded the embedding model {ICON_REPO}" in log
    asked = hub.paths()
    assert asked[0] == f"/api/models/{ICON_REPO}/revision/main?blobs=true" and "README.md" not in "".join(asked)
    s.stop()

    # The next server on the same folders (it loads the saved icon index, whose query still needs
    # the model) asks the hub nothing.
    again = make_server(env=hub_env(hub, cache))
    r = again.get(SEARCH, params={"query": airplane_query(), "limit": 1}, timeout=300)
    assert r.json() == ["/static/icons/bold/airplane-tilt-bold.svg"]
    assert hub.paths() == asked
    assert "Downloading the embedding model" not in again.output()


def test_with_downloads_off_no_request_reaches_the_hub_and_the_log_says_what_to_do(make_server, hub, tmp_path):
    cache = tmp_path / "cache"
    s = make_server(env=hub_env(hub, cache, downloads="off"))
    r = s.get(SEARCH, params={"query": "airplane"})
    # The icon list's names and tags answer without the model.
    assert r.status_code == 200 and r.json()[:1] == ["/static/icons/bold/airplane-bold.svg"]
    log = s.output()
    line = next(l for l in log.splitlines() if "[quorvalen.embeddings]" in l and "Model downloads are off" in l)
    assert str(cache) in line and "scripts/fetch_models" in line and "QUORVALEN_MODEL_DOWNLOADS" in line
    # Said at the first search only; later ones answer at once and add nothing.
    for _ in range(2):
        assert len(s.get(SEARCH, params={"query": "airplane", "limit": 3}).json()) == 3
    assert s.output().count("Model downloads are off") == log.count("Model downloads are off")
    assert hub.paths() == []


@pytest.mark.parametrize("answer, says", [
    (b"not the model", "listed"),
    ("wrong hash", "does not have the SHA-256 the model hub listed"),
    ("silent", "longer than the download time limit"),
    ("redirect to a local service", "must not point to a local, private or link-local address"),
])
def test_a_bad_hub_leaves_the_cache_folder_clean_and_search_still_answers(make_server, hub, tmp_path, answer, says):
    cache = tmp_path / "cache"
    inner = FakeModelHub().__enter__()  # a service only the server could reach
    if answer == "wrong hash":
        graph = bytearray(hub.repos[ICON_REPO]["onnx/model.onnx"])
        graph[len(graph) // 2] ^= 1
        answer = bytes(graph)
    if answer == "redirect to a local service":
        hub.graph_redirect, answer = inner.url + "/admin", None
    hub.graph_answer = answer
    s = make_server(env=hub_env(hub, cache, QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS="3"))
    started = time.time()
    r = s.get(SEARCH, params={"query": "airplane"}, timeout=120)
    # Without the model the icon list's names and tags answer.
    assert r.status_code == 200 and r.json()[:1] == ["/static/icons/bold/airplane-bold.svg"]
    assert time.time() - started < 60
    assert files_under(cache) == []
    log = s.output()
    assert says in log and "nothing of it was kept" in log and "Semantic search will be disabled;" in log
    # Failure is final for the process: the next search answers at once, without the hub.
    asked = len(hub.paths())
    assert s.get(SEARCH, params={"query": "airplane"}).json()[:1] == ["/static/icons/bold/airplane-bold.svg"]
    assert len(hub.paths()) == asked
    assert inner.paths() == []
    inner.__exit__(None, None, None)


def test_fetch_models_fills_the_cache_ahead_of_time_even_with_downloads_off(hub, tmp_path):
    data = tmp_path / "data"
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "APP_DATA_DIRECTORY": str(data),
           "QUORVALEN_MODEL_DOWNLOADS": "off", "QUORVALEN_MODEL_HUB_URL": hub.url,
           "QUORVALEN_SERVER_BINARY": BINARY, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
           **INSTALLATION}
    done = subprocess.run([os.path.join(REPO, "scripts", "fetch_models")], env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    cache = data / "fastembed_cache"
    assert f"icon search: {ICON_REPO} is in {cache}/models--sentence-transformers--all-MiniLM-L6-v2" in done.stdout
    assert f"deck memory: {MEMORY_REPO} is in {cache}/models--BAAI--bge-small-en-v1.5" in done.stdout
    assert f"models--BAAI--bge-small-en-v1.5/snapshots/{COMMIT}/model.onnx" in files_under(cache)
    # Run again, everything is there: the hub is not asked.
    asked = len(hub.paths())
    assert subprocess.run([os.path.join(REPO, "scripts", "fetch_models")], env=env, capture_output=True,
                          timeout=300).returncode == 0
    assert len(hub.paths()) == asked

    hub.repos.pop(MEMORY_REPO)
    env["APP_DATA_DIRECTORY"] = str(tmp_path / "other")
    failed = subprocess.run([os.path.join(REPO, "scripts", "fetch_models")], env=env, capture_output=True, text=True,
                            timeout=300)
    assert failed.returncode == 1 and "answered 404" in failed.stdout
