"""The README's road, from a fresh folder to downloaded exports: the server started by
scripts/serve (the folder layout of scripts/run) with sign-in on, the first administrator from
AUTH_USERNAME and AUTH_PASSWORD, sign-in, the model chosen with the README's own request
against a local OpenAI-compatible server (the fake), decks generated with an export, and the
files fetched through /app_data with the session. Nothing is set that the README does not name."""
import json
import os
import re
import subprocess
import sys
import urllib.parse
import zipfile

import pytest

from conftest import BINARY, REPO, free_port

SERVE = os.path.join(REPO, "scripts", "serve")
WRITE_CONFIG = os.path.join(REPO, "scripts", "user_config_from_env.py")
COOKIE = "quorvalen_session"
SETTINGS = "/api/v1/admin/provider-settings"
GENERATE = "/api/v1/ppt/presentation/generate"
ADMIN = {"AUTH_USERNAME": "admin", "AUTH_PASSWORD": "a long password"}
# What the test harness itself gives every server; none of it is a setting of the server.
NOT_THE_LAYOUT = {"APP_DATA_DIRECTORY": None, "TEMP_DIRECTORY": None, "USER_CONFIG_PATH": None}


def readme():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        return f.read()


def readme_settings(provider):
    """The JSON body of the README's provider-settings request for `provider`."""
    bodies = [json.loads(m) for m in re.findall(r"-d '(\{[^']*\"LLM\"[^']*\})'", readme())]
    found = [b for b in bodies if b["LLM"] == provider]
    assert len(found) == 1, f"the README shows one request choosing {provider!r}: {bodies}"
    return found[0]


def serve(make_server, root, **env):
    """scripts/serve in `root`, as scripts/run starts its release binary in the tree."""
    port = free_port()
    s = make_server(env={**NOT_THE_LAYOUT, **env}, args=[BINARY, str(port)], cwd=str(root), root=root,
                    program=SERVE, start=False)
    s.port = port
    s.base = f"http://127.0.0.1:{port}"
    return s.start()


def sign_in(server):
    r = server.post("/api/v1/auth/login", json={"username": ADMIN["AUTH_USERNAME"], "password": ADMIN["AUTH_PASSWORD"]})
    assert r.status_code == 200, r.text
    return {COOKIE: r.cookies[COOKIE]}


def choose_local_model(server, session, fake):
    """The README's request for an OpenAI-compatible server, aimed at the fake."""
    body = readme_settings("custom")
    assert set(body) == {"LLM", "CUSTOM_LLM_URL", "CUSTOM_MODEL"}
    body.update(CUSTOM_LLM_URL=fake.base_url, CUSTOM_MODEL=fake.custom_env()["CUSTOM_MODEL"])
    r = server.request("PUT", SETTINGS, json=body, cookies=session)
    assert r.status_code == 200, r.text


def download(server, root, path, session):
    """The README's download: the answer's file path below the data folder, under /app_data."""
    data = os.path.join(str(root), "data")
    relative = os.path.relpath(path, data)
    assert not relative.startswith(".."), f"{path} is not in the data folder {data}"
    url = "/app_data/" + urllib.parse.quote(relative.replace(os.sep, "/"))
    assert server.get(url).status_code == 401, "the export is the signed-in user's"
    r = server.get(url, cookies=session)
    assert r.status_code == 200, r.text
    return r


def deck_titles(server, presentation_id, session):
    deck = server.get(f"/api/v1/ppt/presentation/{presentation_id}", cookies=session).json()
    titles = []
    for slide in deck["slides"]:
        found = [v for k, v in walk(slide["content"]) if (k == "title" or k.endswith("_title")) and isinstance(v, str)]
        titles.append(found[0] if found else None)
    return titles


def walk(value):
    if isinstance(value, dict):
        for k, v in value.items():
            yield k, v
            yield from walk(v)
    elif isinstance(value, list):
        for v in value:
            yield from walk(v)


def words(text):
    return " ".join(text.split())


def pdf_page_texts(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    return [words(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), "-layout", path, "-"],
                                 capture_output=True, text=True, check=True).stdout) for n in range(1, pages + 1)]


def pptx_slide_texts(path):
    with zipfile.ZipFile(path) as z:
        names = sorted((n for n in z.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)),
                       key=lambda n: int(re.search(r"\d+", n).group()))
        return [words(" ".join(re.findall(r"<a:t>([^<]*)</a:t>", z.read(n).decode("utf-8")))) for n in names]


def unescape(text):
    return text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&apos;", "'")


@pytest.fixture
def fake(shared_fake):
    return shared_fake


def test_fresh_folder_to_downloaded_pdf_and_pptx(make_server, fake, tmp_path):
    server = serve(make_server, tmp_path, **ADMIN)
    # The layout of scripts/run: configuration and temporary tree beside the data folder.
    assert os.path.isfile(tmp_path / "data" / "fastapi.db")
    assert os.path.isfile(tmp_path / "config" / "userConfig.json")
    assert os.path.isdir(tmp_path / "tmp") and not os.path.exists(tmp_path / "data" / "userConfig.json")
    session = sign_in(server)

    # Before a model is chosen, generation answers what the README explains.
    r = server.post(GENERATE, json={"content": "Tides", "n_slides": 2}, cookies=session, timeout=120)
    assert r.status_code == 500 and r.json()["detail"].startswith("Invalid LLM provider."), r.text

    choose_local_model(server, session, fake)
    for export_as, slides, read in (("pdf", 3, pdf_page_texts), ("pptx", 4, pptx_slide_texts)):
        r = server.post(GENERATE, json={"content": "Coffee growing regions", "n_slides": slides, "export_as": export_as},
                        cookies=session, timeout=300)
        assert r.status_code == 200, f"{export_as}: {r.text}"
        answer = r.json()
        assert answer["path"].endswith("." + export_as)
        got = download(server, tmp_path, answer["path"], session)
        with open(answer["path"], "rb") as f:
            assert got.content == f.read()
        local = tmp_path / f"downloaded.{export_as}"
        local.write_bytes(got.content)

        # One page or slide per slide of the deck, in order, each showing its slide's title.
        texts = read(str(local))
        titles = deck_titles(server, answer["presentation_id"], session)
        assert len(texts) == len(titles) == slides, export_as
        for n, (text, title) in enumerate(zip(texts, titles), 1):
            assert title and words(title) in unescape(text), f"{export_as} page {n}: {title!r} not in {text!r}"


def test_provider_settings_from_the_environment_on_a_fresh_folder_are_stored(make_server, fake, tmp_path):
    # LLM=custom CUSTOM_LLM_URL=... CUSTOM_MODEL=... scripts/run on a fresh folder.
    server = serve(make_server, tmp_path, **ADMIN, **fake.custom_env())
    session = sign_in(server)
    stored = server.get(SETTINGS, cookies=session).json()
    assert {k: stored.get(k) for k in fake.custom_env()} == fake.custom_env()
    r = server.post(GENERATE, json={"content": "Bees", "n_slides": 2, "export_as": "pptx"}, cookies=session, timeout=300)
    assert r.status_code == 200, r.text


def test_provider_from_the_environment_survives_a_configuration_that_names_none(make_server, fake, tmp_path):
    # The first start knew no model: the configuration file exists and names no provider.
    first = serve(make_server, tmp_path, **ADMIN)
    first.stop()
    with open(tmp_path / "config" / "userConfig.json") as f:
        assert "LLM" not in json.load(f)
    # The next start gives one in the environment; the file is left as it was and the
    # environment's provider stays in force.
    again = serve(make_server, tmp_path, **fake.custom_env())
    session = sign_in(again)
    with open(tmp_path / "config" / "userConfig.json") as f:
        assert "LLM" not in json.load(f)
    r = again.post(GENERATE, json={"content": "Owls", "n_slides": 2}, cookies=session, timeout=300)
    assert r.status_code == 200, r.text
    assert any(req["path"].endswith("/chat/completions") for req in fake.requests())


# The launcher's writing of the first configuration file, without a server.
@pytest.mark.parametrize("environment, existing, written", [
    ({"LLM": "ollama", "OLLAMA_MODEL": "llama3.2", "PATH": "/bin"}, None, {"LLM": "ollama", "OLLAMA_MODEL": "llama3.2"}),
    # typed as the server reads the environment: "true" only in any letter case, lists split
    ({"DISABLE_IMAGE_GENERATION": "TRUE", "WEB_GROUNDING": "1", "OPENROUTER_PROVIDER_ORDER": " a, ,b ",
      "LLM_MAX_OUTPUT_TOKENS": "2048", "LLM_REASONING_BUDGET_TOKENS": "0"}, None,
     {"DISABLE_IMAGE_GENERATION": True, "WEB_GROUNDING": False, "OPENROUTER_PROVIDER_ORDER": ["a", "b"],
      "LLM_MAX_OUTPUT_TOKENS": 2048, "LLM_REASONING_BUDGET_TOKENS": 0}),
    ({"LLM": "", "OPENROUTER_PROVIDER_ORDER": ","}, None, None),  # empty values are none: no file
    ({"AUTH_PASSWORD": "x", "DATABASE_URL": "sqlite:///x"}, None, None),  # not provider settings
    ({"LLM": "ollama"}, {"AUTH_SECRET_KEY": "k"}, {"AUTH_SECRET_KEY": "k"}),  # an existing file stays
])
def test_first_configuration_file_takes_the_environments_provider_settings(tmp_path, environment, existing, written):
    path = tmp_path / "userConfig.json"
    if existing is not None:
        path.write_text(json.dumps(existing))
    subprocess.run([sys.executable, WRITE_CONFIG, str(path)], env=environment, check=True, capture_output=True)
    if written is None:
        assert not path.exists()
        return
    assert json.loads(path.read_text()) == written
    if existing is None:
        assert os.stat(path).st_mode & 0o777 == 0o600, "it holds keys"
