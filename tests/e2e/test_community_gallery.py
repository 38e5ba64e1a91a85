"""The community gallery routes against a fake gallery service (the cloud is not selected, so
they are answered locally): the query passed on, validation, the community error form, and the
switch that turns community features off."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))
from fake_cloud import FakeCloud  # noqa: E402

LIST = "/api/v1/ppt/community/presentations"


@pytest.fixture(scope="module")
def module_cloud():
    with FakeCloud() as fake:
        yield fake


@pytest.fixture
def cloud(module_cloud):
    module_cloud.reset()
    return module_cloud


@pytest.fixture(scope="module")
def module_gallery(make_module_server, module_cloud):
    # The gallery is read through, never kept: the tests share the server and reset the fake.
    return make_module_server(env={"DISABLE_AUTH": "true",
                                   "QUORVALEN_COMMUNITY_API_URL": f" {module_cloud.url}/api/v3/community/presentations/ "})


@pytest.fixture
def gallery(module_gallery, cloud):
    return module_gallery


def test_list_and_presentation_pass_through(gallery, cloud):
    cloud.gallery["5"] = {"id": 5, "title": "Bold", "slides": ["<section/>"]}
    r = gallery.get(LIST + "?page_size=3&likes_gt=2&order=asc")
    assert r.status_code == 200, r.text
    sent = cloud.requests[-1]
    assert sent["path"] == "/api/v3/community/presentations"
    assert sent["query"] == "page=1&page_size=3&order_by=priority&order=asc&likes_gt=2"
    assert sent["headers"]["User-Agent"] == "Quorvalen-Open-Source/1.0"
    assert gallery.get(LIST + "/5").json()["title"] == "Bold"


@pytest.mark.parametrize("query", ["page_size=25", "order_by=title", "page=0", "views=-1"])
def test_values_outside_the_rules_are_refused(gallery, cloud, query):
    assert gallery.get(LIST + "?" + query).status_code == 422
    assert not cloud.requests


def test_gallery_failures_become_community_errors(gallery, cloud):
    r = gallery.get(LIST + "/9")
    assert (r.status_code, r.json()["detail"]) == (
        404, {"code": "community_presentation_not_found", "message": "Gone", "retryable": False})
    assert gallery.get(LIST + "/0").status_code == 422
    cloud.answers["/api/v3/community/presentations"] = (418, b"short and stout", "text/plain")
    r = gallery.get(LIST)
    assert r.status_code == 502 and r.json()["detail"]["code"] == "community_upstream_error"
    assert "(upstream status 418)" in r.json()["detail"]["message"]
    cloud.answers["/api/v3/community/presentations"] = (200, [1, 2])
    assert gallery.get(LIST).json()["detail"]["code"] == "community_invalid_list_response"
    cloud.answers["/api/v3/community/presentations"] = (200, b"{not json", "application/json")
    assert gallery.get(LIST).json()["detail"]["code"] == "community_invalid_response"


def test_unreachable_and_invalid_gallery_urls(make_server):
    server = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_COMMUNITY_API_URL": "http://127.0.0.1:9/gallery"})
    r = server.get(LIST)
    assert (r.status_code, r.json()["detail"]["code"]) == (503, "community_service_unreachable")
    server.stop()
    server = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_COMMUNITY_API_URL": "ftp://gallery"})
    r = server.get(LIST)
    assert (r.status_code, r.json()["detail"]["code"]) == (500, "community_service_url_invalid")


def test_community_off_answers_404_on_both_routes(make_server, cloud):
    server = make_server(env={"DISABLE_AUTH": "true", "QUORVALEN_COMMUNITY_ENABLED": "Off",
                              "QUORVALEN_COMMUNITY_API_URL": cloud.url})
    for path in (LIST, LIST + "/3"):
        r = server.get(path)
        assert (r.status_code, r.json()["detail"]) == (
            404, {"code": "community_disabled", "message": "Community is disabled for this deployment.",
                  "retryable": False})
    assert not cloud.requests
