"""The served /openapi.json as a client generator reads it: a schema validator and a linter
(tests/openapi, npm @apidevtools/swagger-parser and @redocly/cli) find no error in it, every
operation names its security and refusals, and real answers of the server, successes and
refusals, validate against the schemas the document gives for them."""
import json
import os
import re
import subprocess
import sys

import jsonschema
import pytest

from auth_support import COOKIE, login, setup_admin

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from fake_cloud import FakeCloud  # noqa: E402

REPO = os.environ.get("QV_SOURCE_DIR", ".")
CHECKS = os.path.join(REPO, "tests", "openapi")
METHODS = ("get", "post", "put", "patch", "delete")


@pytest.fixture(scope="module")
def cloud():
    # The account link's device grant answers from here, so its answers can be checked too.
    with FakeCloud() as fake:
        yield fake


@pytest.fixture(scope="module")
def signed_in(make_module_server, cloud):
    s = make_module_server(env={"QUORVALEN_OAUTH_ISSUER": cloud.url, "QUORVALEN_OAUTH_CLIENT_ID": "test-client"})
    setup_admin(s)
    cookie, _ = login(s)
    s.cookies = {COOKIE: cookie}
    return s


@pytest.fixture(scope="module")
def document(signed_in):
    r = signed_in.get("/openapi.json", cookies=signed_in.cookies)
    assert r.status_code == 200, r.text
    return r.json()


def operations(document):
    for path, item in document["paths"].items():
        for method in METHODS:
            if method in item:
                yield path, method, item[method]


def test_the_validator_and_the_linter_find_no_error(document, tmp_path):
    path = tmp_path / "openapi.json"
    path.write_text(json.dumps(document))
    run = subprocess.run(["node", os.path.join(CHECKS, "check_openapi.mjs"), str(path)], capture_output=True,
                         text=True, timeout=300)
    report = json.loads(run.stdout.strip().splitlines()[-1])
    assert report == {"validator": [], "linter": []}, report
    assert run.returncode == 0, run.stderr


def names_record(document, op):
    """An id in the query or at the top of the body names a deck, slide, task or conversation that
    may not exist."""
    names = [p["name"] for p in op.get("parameters", []) if p["in"] == "query"]
    for content in op.get("requestBody", {}).get("content", {}).values():
        schema = content.get("schema", {})
        if "$ref" in schema:
            schema = document["components"]["schemas"][schema["$ref"].split("/")[-1]]
        names += list(schema.get("properties", {}))
    return any(n == "id" or n.endswith("_id") for n in names)


def test_every_operation_names_its_security_refusals_and_answer(document):
    schemes = document["components"]["securitySchemes"]
    assert schemes["sessionCookie"] == {**schemes["sessionCookie"], "type": "apiKey", "in": "cookie", "name": COOKIE}
    assert schemes["apiKey"]["type"] == "http" and schemes["apiKey"]["scheme"] == "bearer"
    open_paths = set()
    for path, method, op in operations(document):
        where = f"{method.upper()} {path}"
        assert "security" in op, where
        responses = op["responses"]
        assert "403" in responses, where
        if op["security"]:
            assert "401" in responses, where
        else:
            open_paths.add(path)
        if "{" in path or names_record(document, op):
            assert "404" in responses, where
        if "requestBody" in op or op.get("parameters"):
            assert "400" in responses and "422" in responses, where
        for status, answer in responses.items():
            for kind, content in answer.get("content", {}).items():
                if kind == "application/json":
                    assert content["schema"] != {}, f"{where} {status} answers any JSON"
    # Sign-in routes are open; administration needs the administrator's browser session.
    assert {"/api/v1/auth/login", "/api/v1/auth/status"} <= open_paths
    assert document["paths"]["/api/v1/admin/users"]["get"]["security"] == [{"sessionCookie": []}]
    assert {"apiKey": []} in document["paths"]["/api/v1/ppt/presentation/all"]["get"]["security"]
    # Streams stay streams.
    stream = document["paths"]["/api/v1/ppt/presentation/stream/{id}"]["get"]["responses"]["200"]["content"]
    assert list(stream) == ["text/event-stream"]


def test_every_reference_resolves_to_a_component(document):
    refs = re.findall(r'"(#/[^"]*)"', json.dumps(document))
    assert refs
    for ref in refs:
        node = document
        for part in ref[2:].split("/"):
            assert part in node, ref
            node = node[part]


def find_operation(document, method, url):
    path = url.split("?")[0]
    for template, item in document["paths"].items():
        pattern = "^" + re.sub(r"\\{[^}]+\\}", "[^/]+", re.escape(template)) + "$"
        if re.match(pattern, path) and method in item:
            return template, item[method]
    raise AssertionError(f"{method.upper()} {path} is not in the document")


def test_thirty_real_answers_match_their_schemas(signed_in, document, cloud):
    s = signed_in
    cookies = s.cookies
    resolver = jsonschema.RefResolver(base_uri="", referrer=document)
    checked = []

    def check(method, url, expect, **kw):
        r = s.request(method.upper(), url, **kw)
        assert r.status_code == expect, (method, url, r.status_code, r.text)
        template, op = find_operation(document, method, url)
        answer = op["responses"].get(str(r.status_code))
        assert answer is not None, f"{method.upper()} {template} answered {r.status_code}, which it does not document"
        content = answer.get("content", {})
        if r.status_code != 204:
            assert "application/json" in content, (template, r.status_code)
            schema = content["application/json"]["schema"]
            jsonschema.Draft202012Validator(schema, resolver=resolver).validate(r.json())
        checked.append((method, template, r.status_code))
        return r.json() if r.status_code != 204 else None

    check("get", "/api/v1/auth/status", 200, cookies=cookies)
    check("get", "/api/v1/auth/verify", 200, cookies=cookies)
    check("get", "/api/v1/auth/verify", 401)
    check("post", "/api/v1/auth/login", 401, json={"username": "admin", "password": "wrong horse"})
    check("post", "/api/v1/auth/setup", 409, json={"username": "other", "password": "correct horse"})
    check("post", "/api/v1/auth/login", 200, json={"username": "admin", "password": "correct horse"})
    user = check("post", "/api/v1/admin/users", 201, cookies=cookies, json={"username": "bob", "password": "battery staple"})
    check("get", "/api/v1/admin/users", 200, cookies=cookies)
    check("post", "/api/v1/admin/users", 409, cookies=cookies, json={"username": "bob", "password": "battery staple"})
    key = check("post", "/api/v1/admin/api-keys", 201, cookies=cookies, json={"user_id": user["id"], "label": "ci"})
    check("get", "/api/v1/admin/api-keys", 200, cookies=cookies)
    check("get", f"/api/v1/admin/api-keys/{key['id']}/token", 200, cookies=cookies)
    bearer = {"Authorization": "Bearer " + key["token"]}
    check("get", "/api/v1/admin/users", 403, headers=bearer)
    deck = check("post", "/api/v1/ppt/presentation/create/blank", 201, headers=bearer)
    check("get", f"/api/v1/ppt/presentation/{deck['id']}", 200, headers=bearer)
    check("get", "/api/v1/ppt/presentation/00000000-0000-4000-8000-000000000000", 404, headers=bearer)
    check("get", "/api/v1/ppt/presentation/all", 200, headers=bearer)
    check("get", "/api/v1/ppt/presentation/all", 401)
    check("patch", "/api/v1/ppt/presentation/slide_update", 422, headers=bearer, json={"slide": {"id": "x"}})
    check("post", f"/api/v1/admin/api-keys/{key['id']}/revoke", 200, cookies=cookies)
    check("get", "/api/v1/admin/provider-settings", 200, cookies=cookies)
    check("get", "/api/v1/async-tasks", 200, cookies=cookies)
    check("get", "/api/v1/async-tasks/status/task-unknown", 404, cookies=cookies)
    check("get", "/api/v1/ppt/presentation/status/task-unknown", 404, cookies=cookies)
    check("get", "/api/v1/mock/presentation-generation-completed", 200, cookies=cookies)
    check("get", "/api/v1/mock/presentation-generation-failed", 200, cookies=cookies)
    check("get", "/api/v1/ppt/themes/default", 200, cookies=cookies)
    check("get", "/api/v1/ppt/themes/all", 200, cookies=cookies)
    check("get", "/api/v1/ppt/fonts/list", 200, cookies=cookies)
    check("get", "/api/v1/auth/quorvalen/status", 200, cookies=cookies)
    # The device grant's poll: "not yet" is a 202 of its own shape, the link a 200.
    poll = "/api/v1/auth/quorvalen/device/poll"
    for error in ("authorization_pending", "slow_down"):
        cloud.token_answer = (400, {"error": error})
        assert check("post", poll, 202, cookies=cookies, json={"device_code": "d" * 20})["error"] == error
    cloud.reset()
    check("post", poll, 200, cookies=cookies, json={"device_code": "d" * 20})
    pending = document["paths"][poll]["post"]["responses"]["202"]["content"]["application/json"]["schema"]
    with pytest.raises(jsonschema.ValidationError):
        jsonschema.Draft202012Validator(pending, resolver=resolver).validate(
            {"status": "authorized", "connected": True, "email": None})
    check("post", "/api/v1/webhook/subscribe", 400, cookies=cookies,
          json={"url": "http://127.0.0.1:9/hook", "event": "presentation.generation.completed"})
    check("post", "/api/v1/auth/logout", 200, cookies=cookies)
