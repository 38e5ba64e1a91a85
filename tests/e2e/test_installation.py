"""The installation's own data, found from the binary's location whatever the working directory:
built-in templates imported at start, packaged font files and icons served."""
import json
import os
import re
import sqlite3

import shutil

import pytest

from conftest import BINARY, REPO


def binary_beside_the_tree(tmp_path):
    """The binary under test when it was built inside the tree; else the same binary laid out as
    an installed copy, <prefix>/bin beside <prefix>/share/quorvalen (the tree), as a build folder
    elsewhere has no installation above it."""
    if os.path.commonpath([BINARY, REPO]) == REPO:
        return BINARY
    prefix = tmp_path / "prefix"
    (prefix / "bin").mkdir(parents=True)
    (prefix / "share").mkdir()
    os.symlink(REPO, prefix / "share" / "quorvalen")
    program = prefix / "bin" / os.path.basename(BINARY)
    try:
        os.link(BINARY, program)
    except OSError:
        shutil.copy2(BINARY, program)
    return str(program)


def test_a_server_started_elsewhere_imports_the_templates_and_serves_the_data(make_server, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # No installation folder given: the server finds it from where its binary is.
    s = make_server(cwd=str(elsewhere), program=binary_beside_the_tree(tmp_path), env={"QUORVALEN_INSTALL_DIR": None})
    log = s.output()
    for name in ("corporate", "general", "midnight", "paper"):
        assert f"Imported default template: {name}" in log
    assert "Installation data missing" not in log

    with open(os.path.join(REPO, "assets", "fonts.json")) as f:
        font = json.load(f)[0]
    r = s.get(font["font_url"])
    assert r.status_code == 200 and len(r.content) > 1000
    for path in ("/static/icons/bold/acorn-bold.svg", "/static/icons/regular/acorn.svg", "/static/images/placeholder.jpg"):
        assert s.get(path).status_code == 200, path
    # A missing icon answers the placeholder icon.
    missing = s.get("/static/icons/bold/no-such-icon-bold.svg")
    assert missing.status_code == 200 and b"<svg" in missing.content

    db = sqlite3.connect(os.path.join(s.root, "app_data", "fastapi.db"))
    rows = db.execute("SELECT id, is_default, assets FROM template_v2 ORDER BY id").fetchall()
    assert [r[0] for r in rows] == ["corporate", "general", "midnight", "paper"]
    for template_id, is_default, assets in rows:
        assert is_default == 1
        thumbnail = json.loads(assets)["thumbnail"]
        assert thumbnail == f"/app_data/templates/{template_id}/static/thumbnail.png"
        assert os.path.isfile(os.path.join(s.root, "app_data", thumbnail[len("/app_data/"):]))


def test_missing_installation_data_is_reported_at_start(make_server, tmp_path):
    bare = tmp_path / "bare"
    (bare / "templates").mkdir(parents=True)
    (bare / "static").mkdir()
    # Without a single built-in template every generation would fail: the server does not start,
    # and says which setting points it at the installation.
    with pytest.raises(RuntimeError, match="Start-up failed.*No installation data found.*QUORVALEN_INSTALL_DIR"):
        make_server(env={"QUORVALEN_INSTALL_DIR": str(bare)})
    # With a template but without the catalogues it starts, and names each missing file.
    shutil.copytree(os.path.join(REPO, "templates", "general"), bare / "templates" / "general")
    s = make_server(env={"QUORVALEN_INSTALL_DIR": str(bare)})
    log = s.output()
    for missing in ("assets/fonts.json", "assets/icons.json", "placeholder.svg"):
        assert missing in log


# A served file named in a quoted literal: "/static/..." or "/vendor/..." up to its extension.
SERVED_LITERAL = re.compile(r"""["'`](/(?:static|vendor)/[A-Za-z0-9_.\-/\[\],]+\.(?:png|jpe?g|svg|gif|webp|woff2?|ttf|otf))["'`]""")


def served_paths_written_by_the_installation():
    """Every served file that the server's code, the built-in templates and the export runner
    write into decks, themes and prompts, with one place that names it."""
    found = {}
    for top in ("src", "templates", os.path.join("runners", "export")):
        for folder, dirs, files in os.walk(os.path.join(REPO, top)):
            dirs[:] = [d for d in dirs if d not in ("node_modules", "test")]
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                except (UnicodeDecodeError, OSError):
                    continue
                for literal in SERVED_LITERAL.findall(text):
                    found.setdefault(literal, os.path.relpath(path, REPO))
    return found


def test_every_served_file_that_decks_and_themes_name_is_served(shared_server):
    found = served_paths_written_by_the_installation()
    # The scan sees the names that decks carry: pictures, icons and the font maps' files.
    for expected in ("/static/images/placeholder.jpg", "/static/images/replaceable_template_image.png",
                     "/static/icons/placeholder.svg", "/vendor/fonts/inter/inter-latin-400-normal.woff2"):
        assert expected in found, expected
    with open(os.path.join(REPO, "assets", "fonts.json")) as f:
        for family in json.load(f):
            found.setdefault(family["font_url"], "assets/fonts.json")
    missing = {}
    for path, where in sorted(found.items()):
        r = shared_server.get(path)
        # The icon mount answers a missing icon with the placeholder, which must not hide a wrong name.
        if r.status_code != 200 or (path.startswith("/static/icons/") and path != "/static/icons/placeholder.svg"
                                    and r.content == shared_server.get("/static/icons/placeholder.svg").content):
            missing[path] = (where, r.status_code)
    assert not missing, missing
    picture = shared_server.get("/static/images/replaceable_template_image.png")
    assert picture.headers["content-type"] == "image/png" and picture.content.startswith(b"\x89PNG")
