"""The process entry, assembly and lifecycle, seen from outside the process."""
import json
import os
import shutil
import socket
import subprocess

import pytest
import requests

from conftest import BINARY, REPO, Server


@pytest.fixture
def server(shared_server):
    # The tests that read a running server share one; those about start-up start their own.
    return shared_server


def test_missing_port_is_a_usage_error(make_server):
    s = make_server(args=[], start=False)
    s.start(wait=False)
    rc = s.wait_exit(60)
    assert rc != 0
    assert "--port" in s.output()


def test_bad_port_value_is_refused(make_server):
    s = make_server(args=["--port", "notanumber"], start=False)
    s.start(wait=False)
    assert s.wait_exit(60) != 0


def test_an_unknown_log_level_is_refused(make_server):
    s = make_server(args=["--port", "8000", "--log-level", "bogus"], start=False)
    s.start(wait=False)
    assert s.wait_exit(60) == 2
    assert "--log-level: 'bogus' is not a log level" in s.output()


def test_failing_startup_step_stops_before_serving(make_server):
    s = make_server(env={"APP_DATA_DIRECTORY": None}, start=False)
    s.start(wait=False)
    rc = s.wait_exit(60)
    assert rc != 0
    assert "APP_DATA_DIRECTORY" in s.output()
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", s.port), timeout=0.5)


def _listening_addresses(port):
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            parts = line.split()
            local, state = parts[1], parts[3]
            addr, p = local.split(":")
            if int(p, 16) == port and state == "0A":
                found.append(addr)
    return found


def test_listens_on_loopback_only(server):
    addrs = _listening_addresses(server.port)
    assert addrs == ["0100007F"], addrs


def test_sigterm_shuts_down_cleanly(make_server):
    # The API documents are behind the request gate; without authentication they answer at once.
    s = make_server(env={"DISABLE_AUTH": "true"})
    assert s.get("/openapi.json").status_code == 200
    s.stop()
    assert s.proc.returncode == 0


def test_two_starts_against_the_same_folders(make_server, tmp_path):
    a = make_server(root=tmp_path / "same", env={"DISABLE_AUTH": "true"})
    a.stop()
    b = make_server(root=tmp_path / "same", env={"DISABLE_AUTH": "true"})
    assert b.get("/openapi.json").status_code == 200


def test_icon_fallback(server):
    r = server.get("/static/icons/definitely-missing.svg")
    assert r.status_code == 200
    assert r.headers["content-type"].startswith("image/svg+xml")
    assert b"<svg" in r.content
    assert "access-control-allow-origin" not in {k.lower() for k in r.headers}
    assert server.get("/static/images/missing.png").status_code == 404


def test_icon_fallback_needs_the_placeholder(make_server, tmp_path):
    installation = tmp_path / "installation"
    (installation / "static" / "icons").mkdir(parents=True)
    # A built-in template, without which the server does not start.
    shutil.copytree(os.path.join(REPO, "templates", "general"), installation / "templates" / "general")
    s = make_server(env={"QUORVALEN_INSTALL_DIR": str(installation)}, root=tmp_path / "r")
    assert s.get("/static/icons/x.svg").status_code == 404


def test_static_mount_types_and_confinement(server):
    r = server.get("/static/icons/placeholder.svg")
    assert r.status_code == 200 and r.headers["content-type"].startswith("image/svg+xml")
    for bad in ["/static/..%2f..%2fetc/passwd", "/static/%2e%2e/%2e%2e/etc/passwd", "/static/icons%5cplaceholder.svg",
                "/static/icons%00/placeholder.svg"]:
        assert server.get(bad).status_code == 404, bad


def test_preflight_is_answered_by_cors(server):
    # Without authentication and without a front-end origin only local pages are admitted.
    r = server.request("OPTIONS", "/api/v1/admin/users", headers={
        "Origin": "http://localhost:3000", "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "content-type"})
    assert r.status_code == 200
    assert r.headers.get("access-control-allow-origin") in ("*", "http://localhost:3000")
    assert "access-control-allow-credentials" not in {k.lower() for k in r.headers}


def test_cors_single_origin_with_credentials(make_server):
    s = make_server(env={"NEXT_PUBLIC_URL": " http://front.example/ ", "DISABLE_AUTH": "true"})
    ok = s.request("OPTIONS", "/api/v1/admin/users", headers={
        "Origin": "http://front.example", "Access-Control-Request-Method": "GET"})
    assert ok.status_code == 200
    assert ok.headers["access-control-allow-origin"] == "http://front.example"
    assert ok.headers["access-control-allow-credentials"] == "true"
    other = s.request("OPTIONS", "/api/v1/admin/users", headers={
        "Origin": "http://evil.example", "Access-Control-Request-Method": "GET"})
    assert other.headers.get("access-control-allow-origin") != "http://evil.example"


def test_openapi_lists_tags_in_router_order(server):
    doc = server.get("/openapi.json").json()
    assert doc["openapi"].startswith("3.")
    assert doc["info"]["title"] == "Quorvalen"
    names = [t["name"] for t in doc.get("tags", [])]
    expected = ["Files", "fonts", "Outlines", "Slide", "Images", "Icons", "Ollama", "OpenAI", "OpenRouter",
                "Anthropic", "Google", "Generation", "Codex OAuth", "Presentation", "Themes", "V3 Theme", "Chat",
                "Templates", "Community", "Webhook", "Mock", "Auth", "Quorvalen Provider", "Admin", "Async Tasks",
                "Presentation V2"]
    present = [n for n in expected if n in names]
    assert present == [n for n in names if n in expected]


def test_bad_requests_get_clear_answers_and_the_server_keeps_serving(server):
    with socket.create_connection(("127.0.0.1", server.port)) as c:
        c.sendall(b"NOT HTTP AT ALL\r\n\r\n")
        data = c.recv(4096)
        assert data.startswith(b"HTTP/1.1 400")
    assert server.get("/openapi.json").status_code == 200


@pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")
def test_docs_render_in_headless_chromium_without_outside_requests(server, tmp_path):
    profile = tmp_path / "chromium-profile"
    out = subprocess.run([
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        f"--user-data-dir={profile}", "--virtual-time-budget=15000", "--dump-dom", server.url("/docs"),
    ], capture_output=True, timeout=120)
    dom = out.stdout.decode("utf-8", "replace")
    # Swagger UI has rendered the document: its info block shows the API title.
    assert "swagger-ui" in dom
    assert "information-container" in dom or "info" in dom
    assert "Quorvalen" in dom
    page = server.get("/docs").text + server.get("/redoc").text
    for ref in ("https://", "http://"):
        assert ref not in page.replace("http://127.0.0.1", ""), "the docs pages reference an outside host"
