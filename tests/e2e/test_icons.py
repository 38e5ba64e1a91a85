"""Icon search over HTTP: answers [] without a model (and the server starts as usual), and with a
tiny sentence encoder in the model cache folder it answers icon URLs in the weight asked for."""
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


def test_without_a_model_search_answers_an_empty_list(make_server, tmp_path):
    s = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_FASTEMBED_ICON_CACHE_DIR": str(tmp_path / "empty")})
    assert os.path.isdir(tmp_path / "empty")  # made at start
    for params in ({"query": "airplane"}, {"query": "airplane", "limit": 3, "icon_weight": "fill"}):
        r = s.get("/api/v1/ppt/icons/search", params=params)
        assert r.status_code == 200 and r.json() == []
    assert "Icon search will be disabled." in s.output()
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
    light = s.get("/api/v1/ppt/icons/search", params={"query": query, "icon_weight": "light"}).json()
    assert light[0] == "/static/icons/light/airplane-tilt-light.svg"
    assert len(s.get("/api/v1/ppt/icons/search", params={"query": "bell"}).json()) == 20
    assert s.get("/api/v1/ppt/icons/search", params={"query": "bell", "limit": 0}).json() == []
    index = os.path.join(s.root, "app_data", "assets", "icons-vectorstore.json")
    with open(index) as f:
        assert len(json.load(f)) == 1512
    operation = s.get("/openapi.json").json()["paths"]["/api/v1/ppt/icons/search"]["get"]
    assert operation["tags"] == ["Icons"]
