"""Icon search over HTTP: without a model it matches the icon list's names and tags (and the
server starts as usual), and with a tiny sentence encoder in the model cache folder it answers
icon URLs in the weight asked for; the log says which of the two served."""
import json
import os
import shutil
import subprocess

from conftest import REPO

TOOL = os.path.join(REPO, "tests", "tools", "tiny_bert.py")


def build_tiny_minilm(cache_dir, work):
    model = os.path.join(work, "tiny")
    subprocess.run(["/usr/bin/python3", TOOL, "build", model, "--layer-std", "0.02", "--vocab-size", "2000",
                    "--words-from", os.path.join(REPO, "assets", "icons.json")], check=True)
    snapshot = os.path.join(cache_dir, "models--Qdrant--all-MiniLM-L6-v2-onnx", "snapshots", "abc")
    shutil.copytree(model, snapshot)


def test_without_a_model_search_matches_the_icon_list_offline(make_server, tmp_path):
    s = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_FASTEMBED_ICON_CACHE_DIR": str(tmp_path / "empty"),
                         "QUORVALEN_MODEL_DOWNLOADS": "off"})
    assert os.path.isdir(tmp_path / "empty")  # made at start
    r = s.get("/api/v1/ppt/icons/search", params={"query": "airplane", "limit": 3, "icon_weight": "fill"})
    assert r.status_code == 200 and r.json()[0] == "/static/icons/fill/airplane-fill.svg", r.json()
    # Words of decks find icons that show them, each a file the server serves.
    wanted = {"bee": ("bug", "butterfly"), "train": ("train",), "money": ("money", "coin", "cash"),
              "team": ("users",), "growth": ("trend-up", "chart-line-up")}
    for query, names in wanted.items():
        urls = s.get("/api/v1/ppt/icons/search", params={"query": query, "limit": 3}).json()
        assert urls and any(n in urls[0] for n in names), (query, urls)
        assert s.get(urls[0]).status_code == 200
    assert s.get("/api/v1/ppt/icons/search", params={"query": "zzxqv"}).json() == []
    log = s.output()
    assert "Semantic search will be disabled; icons are matched by their names and tags." in log
    assert "search served by the catalogue match (no sentence encoder)" in log
    assert s.get("/api/v1/ppt/icons/search").status_code == 422
    r = s.get("/api/v1/ppt/icons/search", params={"query": "x", "limit": "many"})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["query", "limit"]


def test_with_a_model_search_answers_icon_urls_in_the_weight_asked_for(make_server, tmp_path):
    cache = tmp_path / "cache"
    build_tiny_minilm(str(cache), str(tmp_path))
    s = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_FASTEMBED_ICON_CACHE_DIR": str(cache)})
    # The tiny model has random weights, so the query is an indexed text itself.
    with open(os.path.join(REPO, "assets", "icons.json")) as f:
        icon = next(i for i in json.load(f)["icons"] if i["name"] == "airplane-tilt-bold")
    query = icon["name"] + "||" + icon["tags"]
    r = s.get("/api/v1/ppt/icons/search", params={"query": query, "limit": 3, "icon_type": "FILL",
                                                  "icon_weight": "thin"})
    assert r.status_code == 200
    urls = r.json()
    assert len(urls) == 3 and urls[0] == "/static/icons/fill/airplane-tilt-fill.svg"
    for url in urls:
        assert s.get(url).status_code == 200
    assert "search served by the semantic index" in s.output()
    light = s.get("/api/v1/ppt/icons/search", params={"query": query, "icon_weight": "light"}).json()
    assert light[0] == "/static/icons/light/airplane-tilt-light.svg"
    assert len(s.get("/api/v1/ppt/icons/search", params={"query": "bell"}).json()) == 20
    assert s.get("/api/v1/ppt/icons/search", params={"query": "bell", "limit": 0}).json() == []
    index = os.path.join(s.root, "app_data", "assets", "icons-vectorstore.json")
    with open(index) as f:
        assert len(json.load(f)) == 1512
    operation = s.get("/openapi.json").json()["paths"]["/api/v1/ppt/icons/search"]["get"]
    assert operation["tags"] == ["Icons"]
