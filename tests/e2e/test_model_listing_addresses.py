"""The model-listing routes that take an address: a user who may not change the provider settings
reaches only the configured servers, whatever address they name, and learns nothing of the
server's network from the answer; an administrator may name any http(s) server."""
import json
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from auth_support import COOKIE, insert_user, login, setup_admin

REFUSED = {"detail": "Only an administrator may list models at an address that is not configured"}


class FakeModels:
    """An OpenAI-compatible server that lists one model, and counts the requests it gets."""

    def __init__(self, model):
        self.hits = 0
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                outer.hits += 1
                body = json.dumps({"data": [{"id": model}]}).encode()
                self.send_response(200)
                self.send_header("content-type", "application/json")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/v1"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def configured_and_other():
    configured, other = FakeModels("configured-model"), FakeModels("other-model")
    yield configured, other
    configured.close()
    other.close()


def test_listing_addresses_are_the_administrators_to_choose(make_server, configured_and_other):
    configured, other = configured_and_other
    s = make_server(env={"CUSTOM_LLM_URL": configured.url})
    setup_admin(s)
    admin, _ = login(s)
    insert_user(s, "member", "password123")
    member, _ = login(s, "member", "password123")

    def openai_list(cookie, url):
        return s.post("/api/v1/ppt/openai/models/available", json={"url": url, "api_key": "k"}, cookies={COOKIE: cookie})

    # Anyone may list the configured server (the trailing "/v1" is added alike).
    for cookie in (member, admin):
        r = openai_list(cookie, configured.url.removesuffix("/v1"))
        assert (r.status_code, r.json()) == (200, ["configured-model"])

    # Any other address is refused for a member before anything is fetched, with one answer for
    # a listening server, a closed port, a private address and a name.
    for url in (other.url, f"http://127.0.0.1:{closed_port()}", "http://10.0.0.1:8080", "http://metadata.internal/v1"):
        r = openai_list(member, url)
        assert (r.status_code, r.json()) == (403, REFUSED), url
    for query in (other.url.removesuffix("/v1"), f"http://127.0.0.1:{closed_port()}"):
        r = s.get("/api/v1/ppt/ollama/models/available", params={"ollama_url": query}, cookies={COOKIE: member})
        assert (r.status_code, r.json()) == (403, REFUSED), query
    r = s.post("/api/v1/ppt/openrouter/providers/available", cookies={COOKIE: member},
               json={"model": "a/b", "api_key": "k", "base_url": other.url})
    assert (r.status_code, r.json()) == (403, REFUSED)
    assert other.hits == 0

    # The configured Ollama server (here the default, which does not run) is asked, not refused.
    r = s.get("/api/v1/ppt/ollama/models/available", cookies={COOKIE: member})
    assert r.status_code != 403, r.text

    # An administrator may try a server before configuring it; only http(s) addresses are fetched.
    r = openai_list(admin, other.url)
    assert (r.status_code, r.json()) == (200, ["other-model"])
    r = openai_list(admin, "file:///etc/passwd")
    assert r.status_code == 400 and other.hits == 1
