"""Cross-site request forgery: a page of another origin must not change anything with the
browser's session cookie (nor, with sign-in off, at all), while the server's own front end and
programs that name no page go on working."""
import json
import os
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from auth_support import COOKIE, bearer, insert_api_key, insert_user, login, setup_admin
from conftest import REPO

NEW_USER = "/api/v1/admin/users"
REFUSED = {"detail": "Cross-site request refused"}
NOT_JSON = {"detail": "Unsupported Media Type: send the JSON body as application/json"}


class Pages:
    """Pages served on a loopback port of their own; `pages` maps a path to its HTML, which may
    name the server as {server}."""

    def __init__(self, pages, port=None):
        self.pages = pages
        self.server_url = ""
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                html = outer.pages.get(self.path)
                if html is None:
                    self.send_error(404)
                    return
                body = html.replace("{server}", outer.server_url).encode()
                self.send_response(200)
                self.send_header("content-type", "text/html; charset=utf-8")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", port or 0), Handler)
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return self.origin + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def user_json(name):
    return json.dumps({"username": name, "password": "password123"})


# A form can only send text/plain, urlencoded or multipart bodies; text/plain lets it spell JSON:
# the field name carries the object up to a last value, which takes the "=".
FORM_PAGE = """<!doctype html><title>form</title>
<iframe name="sink" onload="try { this.contentWindow.location.href } catch (e) { document.title = 'done' }"></iframe>
<form method="post" action="{server}/api/v1/admin/users" enctype="text/plain" target="sink">
<input type="hidden" name='{"username": "formvictim", "password": "password123", "x": "' value='"}'>
</form>
<script>document.forms[0].submit();</script>"""

NO_CORS_FETCH_PAGE = """<!doctype html><title>fetch</title><script>
fetch('{server}/api/v1/admin/users', {method: 'POST', mode: 'no-cors', credentials: 'include',
  headers: {'Content-Type': 'text/plain'}, body: %s})
  .finally(() => { document.title = 'done'; });
</script>""" % json.dumps(user_json("fetchvictim"))

JSON_FETCH_PAGE = """<!doctype html><title>json</title><script>
fetch('{server}/api/v1/admin/users', {method: 'POST', credentials: 'include',
  headers: {'Content-Type': 'application/json'}, body: %s})
  .then((r) => { document.title = 'done'; }, () => { document.title = 'done'; });
</script>"""


def run_browser(server_url, cookie, pages):
    job = {"server": server_url, "cookie": {"name": COOKIE, "value": cookie}, "pages": pages}
    done = subprocess.run(["node", os.path.join(REPO, "tests", "e2e", "browser_pages.mjs"), json.dumps(job)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def usernames(server, cookie):
    r = server.get(NEW_USER, cookies={COOKIE: cookie})
    assert r.status_code == 200, r.text
    return {u["username"] for u in r.json()}


@pytest.fixture
def front_end_and_attacker():
    front_end = Pages({"/create": JSON_FETCH_PAGE % json.dumps(user_json("frontenduser"))})
    attacker = Pages({"/form": FORM_PAGE, "/fetch": NO_CORS_FETCH_PAGE,
                      "/json": JSON_FETCH_PAGE % json.dumps(user_json("jsonvictim"))})
    yield front_end, attacker
    front_end.close()
    attacker.close()


def test_browser_pages_of_another_port_cannot_write_but_the_front_end_can(make_server, front_end_and_attacker):
    front_end, attacker = front_end_and_attacker
    s = make_server(env={"NEXT_PUBLIC_URL": front_end.origin})
    setup_admin(s)
    cookie, _ = login(s)
    front_end.server_url = attacker.server_url = s.base

    seen = run_browser(s.base, cookie, [attacker.url("/form"), attacker.url("/fetch"), attacker.url("/json"),
                                        front_end.url("/create")])

    # The browser sent the forged form and the no-cors fetch, with the cookie: the gate refused them.
    assert [r["status"] for r in seen[attacker.url("/form")] if r["method"] == "POST"] == [403]
    assert [r["status"] for r in seen[attacker.url("/fetch")] if r["method"] == "POST"] == [403]
    # A JSON fetch needs a preflight, which the CORS rule refuses for the attacker's origin, so the
    # browser never sends the POST.
    assert [r for r in seen[attacker.url("/json")] if r["method"] == "POST"] == []
    # The configured front end asks first and then creates the user.
    assert [r["status"] for r in seen[front_end.url("/create")] if r["method"] == "POST"] == [201]

    names = usernames(s, cookie)
    assert "frontenduser" in names
    assert not names & {"formvictim", "fetchvictim", "jsonvictim"}


def test_cookie_writes_need_a_trusted_page_and_a_declared_json_body(make_server):
    s = make_server(env={"NEXT_PUBLIC_URL": "http://localhost:3000/"})
    setup_admin(s)
    cookie, _ = login(s)
    own = s.base
    cases = [
        # (headers, status, detail or None)
        ({"Origin": "http://127.0.0.1:1", "Content-Type": "application/json"}, 403, REFUSED),
        ({"Origin": "null", "Content-Type": "application/json"}, 403, REFUSED),
        ({"Referer": "http://evil.localhost:8000/page", "Content-Type": "application/json"}, 403, REFUSED),
        ({"Content-Type": "text/plain"}, 415, NOT_JSON),
        ({"Origin": own, "Content-Type": "text/plain;charset=UTF-8"}, 415, NOT_JSON),
        ({"Content-Type": "application/x-www-form-urlencoded"}, 415, NOT_JSON),
        ({}, 415, NOT_JSON),
        ({"Origin": own, "Content-Type": "application/json"}, 201, None),
        ({"Referer": own + "/settings", "Content-Type": "application/json; charset=utf-8"}, 201, None),
        ({"Origin": "http://localhost:3000", "Content-Type": "application/json"}, 201, None),
        ({"Content-Type": "application/merge-patch+json"}, 201, None),  # a program that names no page
        # Behind a proxy that passes the request on to the server's own address and says which
        # host the browser addressed.
        ({"Origin": "https://decks.example", "X-Forwarded-Host": "decks.example", "X-Forwarded-Proto": "https",
          "Content-Type": "application/json"}, 201, None),
        ({"Origin": "https://decks.example", "Forwarded": "for=192.0.2.1;host=decks.example;proto=https",
          "Content-Type": "application/json"}, 201, None),
        ({"Origin": "https://evil.example", "X-Forwarded-Host": "decks.example", "X-Forwarded-Proto": "https",
          "Content-Type": "application/json"}, 403, REFUSED),
    ]
    for n, (headers, status, detail) in enumerate(cases):
        r = s.post(NEW_USER, data=user_json(f"user{n}"), headers=headers, cookies={COOKIE: cookie})
        assert r.status_code == status, (headers, r.text)
        if detail:
            assert r.json() == detail
            assert "access-control-allow-origin" not in r.headers
    assert {f"user{n}" for n, c in enumerate(cases) if c[1] == 201} <= usernames(s, cookie)
    assert not {f"user{n}" for n, c in enumerate(cases) if c[1] != 201} & usernames(s, cookie)

    # DELETE and the other writes are judged alike; reading is not.
    r = s.request("DELETE", NEW_USER + "/00000000-0000-0000-0000-000000000000", cookies={COOKIE: cookie},
                  headers={"Origin": "http://127.0.0.1:1"})
    assert (r.status_code, r.json()) == (403, REFUSED)
    assert s.get(NEW_USER, cookies={COOKIE: cookie}, headers={"Origin": "http://127.0.0.1:1"}).status_code == 200

    # A multipart route keeps its form; only the page is judged.
    upload = {"files": ("notes.txt", b"hello", "text/plain")}
    r = s.post("/api/v1/ppt/files/upload", files=upload, cookies={COOKIE: cookie})
    assert r.status_code not in (403, 415), r.text
    r = s.post("/api/v1/ppt/files/upload", files=upload, cookies={COOKIE: cookie}, headers={"Origin": "http://127.0.0.1:1"})
    assert (r.status_code, r.json()) == (403, REFUSED)


def test_api_keys_and_sign_in_routes(make_server):
    s = make_server()
    setup_admin(s)
    uid = insert_user(s, "writer", "password123")
    _, key = insert_api_key(s, uid)
    foreign = {"Origin": "http://127.0.0.1:1", "Content-Type": "text/plain"}
    # A browser never sends an API key by itself: neither the page nor the body type is judged.
    r = s.post("/api/v1/webhook/subscribe", data=json.dumps({"url": "http://127.0.0.1:1/hook", "event": "presentation.generation.completed"}),
               headers={**foreign, **bearer(key)})
    assert r.status_code not in (403, 415), r.text

    # A foreign page cannot sign the browser in to an account of its choosing.
    body = json.dumps({"username": "writer", "password": "password123"})
    r = s.post("/api/v1/auth/login", data=body, headers=foreign)
    assert (r.status_code, r.json()) == (403, REFUSED) and COOKIE not in r.cookies
    r = s.post("/api/v1/auth/login", data=body, headers={"Origin": s.base, "Content-Type": "application/json"})
    assert r.status_code == 200 and COOKIE in r.cookies


def test_without_sign_in_only_loopback_pages_and_programs_may_write(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    body = json.dumps({"url": "http://127.0.0.1:1/hook", "event": "presentation.generation.completed"})
    for origin, refused in [("http://evil.example", True), ("null", True), ("http://localhost:3000", False),
                            ("http://127.0.0.1:1", False), (None, False)]:
        headers = {"Content-Type": "text/plain"}
        if origin:
            headers["Origin"] = origin
        r = s.post("/api/v1/webhook/subscribe", data=body, headers=headers)
        assert (r.status_code == 403) == refused, (origin, r.status_code, r.text)
        if refused:
            assert r.json() == REFUSED
