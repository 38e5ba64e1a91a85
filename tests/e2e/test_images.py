"""The image routes over HTTP against a fake of the outside image sources: generation, stock
photo search, upload, listing and deletion, each user seeing only their own images."""
import concurrent.futures
import os
import re
import sys
import uuid

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from auth_support import COOKIE, insert_user, login, setup_admin, user_id_of  # noqa: E402
from image_sources import ImageSources, picture  # noqa: E402

IMAGES = "/api/v1/ppt/images"
RECORD_KEYS = ["id", "created_at", "is_uploaded", "path", "extras", "file_url"]


@pytest.fixture
def sources():
    fake = ImageSources()
    yield fake
    fake.close()


def source_env(sources, **extra):
    env = {"IMAGE_PROVIDER": "dall-e-3", "OPENAI_API_KEY": "sk-test", "PEXELS_API_KEY": "pexels-key",
           "QUORVALEN_TEST_OPENAI_BASE_URL": sources.base + "/v1", "QUORVALEN_TEST_PEXELS_BASE_URL": sources.base}
    env.update(extra)
    return env


def images_folder(server, owner_id=None):
    root = os.path.join(server.root, "app_data", "images")
    return os.path.join(root, "users", owner_id) if owner_id else root


def files_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def upload(server, name, data, **kw):
    return server.post(IMAGES + "/upload", files={"file": (name, data, "application/octet-stream")}, **kw)


def test_each_user_generates_uploads_lists_and_deletes_only_their_own(make_server, sources):
    s = make_server(env=source_env(sources))
    setup_admin(s)
    admin_id = user_id_of(s, "admin")
    insert_user(s, "bob", "password123")
    admin = {COOKIE: login(s)[0]}
    bob = {COOKIE: login(s, "bob", "password123")[0]}

    r = s.get(IMAGES + "/generate", params={"prompt": "a red fox"}, cookies=admin)
    assert r.status_code == 200, r.text
    url = r.json()
    assert re.fullmatch(rf"/app_data/images/users/{admin_id}/[0-9a-f-]{{36}}\.png", url), url
    generation = [q for q in sources.requests if q["path"] == "/v1/images/generations"]
    assert len(generation) == 1 and b'"prompt":"a red fox"' in generation[0]["body"]
    served = s.get(url, cookies=admin)
    assert served.status_code == 200 and served.content == picture()
    assert s.get(url, cookies=bob).status_code in (403, 404)

    generated = s.get(IMAGES + "/generated", cookies=admin).json()
    assert len(generated) == 1 and list(generated[0]) == RECORD_KEYS
    assert generated[0]["is_uploaded"] is False
    assert generated[0]["extras"] == {"prompt": "a red fox", "theme_prompt": None}
    assert generated[0]["file_url"] == url
    assert s.get(IMAGES + "/generated", cookies=bob).json() == []

    # The extension and the decoded format are separate conditions.
    r = upload(s, "photo.PNG", picture("GIF"), cookies=admin)
    assert r.status_code == 200, r.text
    photo = r.json()
    assert photo["is_uploaded"] is True and photo["extras"] is None
    assert re.fullmatch(r"photo----[0-9a-f-]{36}\.PNG", os.path.basename(photo["path"]))
    assert os.path.dirname(photo["path"]) == images_folder(s, admin_id)
    r = upload(s, "../../x.png", picture(), cookies=admin)
    assert r.status_code == 200, r.text
    climbed = r.json()
    assert os.path.dirname(climbed["path"]) == images_folder(s, admin_id)
    assert re.fullmatch(r"x----[0-9a-f-]{36}\.png", os.path.basename(climbed["path"]))
    assert [i["id"] for i in s.get(IMAGES + "/uploaded", cookies=admin).json()] == [climbed["id"], photo["id"]]
    assert s.get(IMAGES + "/uploaded", cookies=bob).json() == []

    r = s.request("DELETE", f"{IMAGES}/{photo['id']}", cookies=bob)
    assert (r.status_code, r.json()) == (404, {"detail": "Image not found"})
    assert os.path.exists(photo["path"])
    r = s.request("DELETE", f"{IMAGES}/{photo['id'].upper()}", cookies=admin)
    assert (r.status_code, r.content) == (204, b"")
    assert not os.path.exists(photo["path"])
    assert [i["id"] for i in s.get(IMAGES + "/uploaded", cookies=admin).json()] == [climbed["id"]]
    r = s.request("DELETE", f"{IMAGES}/not-a-uuid", cookies=admin)
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["path", "id"]


def test_stock_search(make_server, sources):
    s = make_server(env=source_env(sources, DISABLE_AUTH="true"))
    r = s.get(IMAGES + "/search", params={"query": "red fox", "limit": 5})
    assert r.status_code == 200, r.text
    assert r.json() == ["https://images.example/1.jpg", "https://images.example/2.jpg"]
    assert sources.requests[-1]["path"] == "/v1/search?query=red%20fox&per_page=5"
    assert sources.requests[-1]["headers"]["Authorization"] == "pexels-key"

    assert s.get(IMAGES + "/search", params={"query": "fox", "limit": 1, "provider": " Pixels "}).json() == [
        "https://images.example/1.jpg"]
    r = s.get(IMAGES + "/search", params={"query": "fox"}, headers={"X-Provider-Api-Key": "caller-key"})
    assert r.status_code == 200 and sources.requests[-1]["headers"]["Authorization"] == "caller-key"

    r = s.get(IMAGES + "/search", params={"query": "fox", "provider": "unsplash"})
    assert (r.status_code, r.json()) == (400, {"detail": "provider must be either 'pexels' or 'pixabay'"})
    for params in ({"query": "fox", "limit": 31}, {"query": "fox", "limit": 0}, {"limit": 3}):
        r = s.get(IMAGES + "/search", params=params)
        assert r.status_code == 422, (params, r.text)

    sources.set_answer("GET", "/v1/search", 401, "bad key")
    r = s.get(IMAGES + "/search", params={"query": "fox", "strict_api_key": "true"})
    assert (r.status_code, r.json()) == (401, {"detail": "Invalid Pexels API key"})
    assert re.fullmatch(r"/v1/search\?query=__quorvalen_auth_check_[0-9a-f]{32}&per_page=1", sources.requests[-1]["path"])


def test_strict_search_without_any_key(make_server, sources):
    s = make_server(env=source_env(sources, DISABLE_AUTH="true", PEXELS_API_KEY=None))
    before = len(sources.requests)
    r = s.get(IMAGES + "/search", params={"query": "fox", "strict_api_key": "true"},
              headers={"X-Provider-Api-Key": "__configured__"})
    assert (r.status_code, r.json()) == (401, {"detail": "Pexels API key is required"})
    assert len(sources.requests) == before


def test_generation_outcomes(make_server, sources, tmp_path):
    s = make_server(env=source_env(sources, DISABLE_AUTH="true", IMAGE_PROVIDER="openai_compatible",
                                   OPENAI_COMPAT_IMAGE_BASE_URL=sources.base + "/v1",
                                   OPENAI_COMPAT_IMAGE_API_KEY="compat", OPENAI_COMPAT_IMAGE_MODEL="flux"))
    generate = lambda: s.get(IMAGES + "/generate", params={"prompt": "fox"})

    # An answer that sends the server to another address of this machine is not fetched.
    other = ImageSources()
    try:
        other.set_answer("GET", "/secret.png", 200, picture(), "image/png")
        sources.set_answer("POST", "/v1/images/generations", 200, {"data": [{"url": other.base + "/secret.png"}]})
        r = generate()
        assert r.status_code == 500 and r.json()["detail"].startswith("Image generation failed")
        assert other.requests == []
    finally:
        other.close()

    # A URL on the source itself is downloaded with its key.
    sources.set_answer("GET", "/files/1.png", 200, picture(), "image/png")
    sources.set_answer("POST", "/v1/images/generations", 200, {"data": [{"url": "/files/1.png"}]})
    r = generate()
    assert r.status_code == 200, r.text
    assert sources.requests[-1]["headers"]["Authorization"] == "Bearer compat"

    # A provider refusal keeps its status and a safe detail; an answer that is no image is the
    # generic failure; neither leaves a file.
    before = files_in(images_folder(s))
    sources.set_answer("POST", "/v1/images/generations", 400,
                       {"error": {"message": "Your request was rejected by the safety system.", "code": "moderation_blocked"}})
    r = generate()
    assert (r.status_code, r.json()["detail"]) == (
        400, "An image request was blocked by the safety system. A placeholder image was used for that slide.")
    sources.set_answer("POST", "/v1/images/generations", 200, {"data": [{"url": "/files/page.html"}]})
    sources.set_answer("GET", "/files/page.html", 200, "<html>sign in</html>", "text/html")
    r = generate()
    assert (r.status_code, r.json()["detail"]) == (500, "Image generation failed. Please try again or use a different prompt.")
    assert files_in(images_folder(s)) == before
    assert len(s.get(IMAGES + "/generated").json()) == 1


def test_generations_take_turns_when_parallel_generation_is_off(make_server, sources):
    s = make_server(env=source_env(sources, DISABLE_AUTH="true", ENABLE_PARALLEL_IMAGE_GENERATION="false"))
    sources.delay = 0.4
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        answers = list(pool.map(lambda i: s.get(IMAGES + "/generate", params={"prompt": f"fox {i}"}).status_code, range(3)))
    assert answers == [200] * 3
    assert sources.most_in_flight == 1


def test_disabled_generation_answers_the_placeholder(make_server, sources):
    s = make_server(env=source_env(sources, DISABLE_AUTH="true", DISABLE_IMAGE_GENERATION="TRUE",
                                   IMAGE_PROVIDER="not-a-provider"))
    r = s.get(IMAGES + "/generate", params={"prompt": "fox"})
    assert (r.status_code, r.json()) == (200, "/static/images/placeholder.jpg")
    assert s.get(IMAGES + "/generated").json() == []
    assert s.get(IMAGES + "/generate").status_code == 422


@pytest.fixture(scope="module")
def refusing_server(make_module_server):
    """Shared by the tests of refused uploads, each of which checks that nothing was stored:
    no test that stores an image uses it."""
    return make_module_server(env={"DISABLE_AUTH": "true"})


@pytest.mark.parametrize("name,data,status,detail", [
    ("notes.txt", b"hello", 400,
     "Invalid image file type. Accepted types: .avif, .bmp, .gif, .jpeg, .jpg, .png, .tif, .tiff, .webp"),
    ("a.png", b"", 400, "Uploaded image file is empty"),
    ("a.png", b"<svg xmlns='http://www.w3.org/2000/svg'/>", 400, "Uploaded image format is not supported"),
    ("a.png", picture()[:40], 400, "Uploaded file is not a valid image"),
    ("a.jpg", picture("JPEG", (64, 64))[:200], 400, "Uploaded file is not a valid image"),
])
def test_upload_refusals_leave_nothing(refusing_server, name, data, status, detail):
    s = refusing_server
    r = upload(s, name, data)
    assert (r.status_code, r.json()) == (status, {"detail": detail})
    assert files_in(images_folder(s)) == []
    assert s.get(IMAGES + "/uploaded").json() == []


def test_every_accepted_format_uploads(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    for fmt, ext in [("PNG", "png"), ("JPEG", "jpg"), ("GIF", "gif"), ("BMP", "bmp"), ("TIFF", "tiff"), ("WEBP", "webp")]:
        r = upload(s, f"pic.{ext}", picture(fmt))
        assert r.status_code == 200, (fmt, r.text)
    assert len(s.get(IMAGES + "/uploaded").json()) == 6


def test_an_upload_is_kept_as_its_image_whatever_follows_it(make_server):
    # A decoder reads up to the image's end and ignores the rest: 49 MB of zeros after a 64 x 48
    # picture must not be kept with it.
    import io
    from PIL import Image
    s = make_server(env={"DISABLE_AUTH": "true"})
    for fmt, ext in [("PNG", "png"), ("JPEG", "jpg"), ("GIF", "gif"), ("BMP", "bmp"), ("TIFF", "tiff"), ("WEBP", "webp")]:
        image = picture(fmt, (64, 48))
        r = upload(s, f"padded.{ext}", image + b"\0" * (49 * 1024 * 1024))
        assert r.status_code == 200, (fmt, r.text)
        stored = os.path.join(s.root, "app_data", r.json()["path"].split("/app_data/", 1)[1]) \
            if "/app_data/" in r.json()["path"] else r.json()["path"]
        with open(stored, "rb") as f:
            kept = f.read()
        if fmt == "TIFF":  # written again from its decoded image
            assert len(kept) < 64 * 1024 and Image.open(io.BytesIO(kept)).size == (64, 48), len(kept)
        else:
            assert kept == image, (fmt, len(kept), len(image))


def test_oversize_upload_is_refused(refusing_server):
    s = refusing_server
    r = upload(s, "big.png", picture() + b"\0" * (51 * 1024 * 1024))
    assert r.status_code == 413, r.text
    assert files_in(images_folder(s)) == []
