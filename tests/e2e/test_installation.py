"""The installation's own data, found from the binary's location whatever the working directory:
built-in templates imported at start, packaged font files and icons served."""
import json
import os
import sqlite3

from conftest import REPO


def test_a_server_started_elsewhere_imports_the_templates_and_serves_the_data(make_server, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    s = make_server(cwd=str(elsewhere))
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
    s = make_server(env={"QUORVALEN_INSTALL_DIR": str(bare)})
    log = s.output()
    assert "No default templates found in" in log
    for missing in ("assets/fonts.json", "assets/icons.json", "placeholder.svg"):
        assert missing in log
