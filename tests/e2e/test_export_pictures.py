"""Pictures that slides name by an outside URL, drawn in exported decks: the server fetches each
once before the export runner starts, keeps it as the owner's image and has the runner draw that
copy; a picture that cannot be fetched is drawn as the placeholder and the log says why."""
import io
import json
import os
import re
import subprocess
import sys
import uuid
import zipfile

import pytest
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from auth_support import COOKIE, db, login, setup_admin, user_id_of  # noqa: E402
from conftest import free_port  # noqa: E402
from image_sources import ImageSources, picture  # noqa: E402

BASE = "/api/v1/ppt/presentation"
RED, BLUE, GREEN = (220, 30, 40), (30, 60, 220), (30, 180, 60)
CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"
BOX = (400, 300)  # every picture's size on the 1280x720 slide


@pytest.fixture
def sources():
    fake = ImageSources()
    yield fake
    fake.close()


def image_element(url, x, y, name):
    return {"type": "image", "position": {"x": x, "y": y}, "size": {"width": BOX[0], "height": BOX[1]}, "data": url,
            "fit": "fill", "decorative": False, "name": name, "is_icon": False}


def insert_picture_deck(server, owner, slides):
    """A deck of the owner whose slides hold the given image elements (a list per slide)."""
    deck = uuid.uuid4()
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, owner_id, version, content, n_slides, language, title, created_at, "
                  "updated_at, generation_mode) VALUES (?, ?, 'v1-standard', 'p', ?, 'English', 'Pictures', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', 'standard')",
                  (deck.hex, uuid.UUID(owner).hex, len(slides)))
        for i, elements in enumerate(slides):
            if isinstance(elements, str):  # a Smart slide's HTML
                c.execute('INSERT INTO slides (id, owner_id, presentation, layout_group, layout, "index", content, '
                          "html_content) VALUES (?, ?, ?, 'smart-html', 'smart-html', ?, '{}', ?)",
                          (uuid.uuid4().hex, uuid.UUID(owner).hex, deck.hex, i, elements))
                continue
            ui = {"id": f"pictures-{i}", "components": [{"id": "c", "position": {"x": 0, "y": 0}, "elements": elements}]}
            c.execute('INSERT INTO slides (id, owner_id, presentation, layout_group, layout, "index", content, ui) '
                      "VALUES (?, ?, ?, 'custom', 'pictures', ?, '{}', ?)",
                      (uuid.uuid4().hex, uuid.UUID(owner).hex, deck.hex, i, json.dumps(ui)))
    return str(deck)


def page_image(pdf, page):
    """The page drawn at the slide's own size, kept beside the PDF to be looked at."""
    root = f"{pdf}-page{page}"
    subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-scale-to-x", "1280", "-scale-to-y", "720",
                    "-png", "-singlefile", pdf, root], check=True)
    return Image.open(root + ".png").convert("RGB")


def near(colour, wanted, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def box_centre(x, y):
    return x + BOX[0] // 2, y + BOX[1] // 2


def kept_files(server, owner):
    folder = os.path.join(server.root, "app_data", "images", "users", owner)
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


@pytest.fixture
def picture_server(make_server, sources):
    # The picture server is on loopback, which the download rules admit only with the setting
    # below; the export runner reads the deck back through this server's own address.
    return make_server(env={"IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES": "true"})


def test_outside_pictures_are_kept_once_and_drawn_in_pdf_and_pptx(picture_server, sources):
    s = picture_server
    setup_admin(s)
    owner = user_id_of(s, "admin")
    cookies = {COOKIE: login(s)[0]}
    sources.set_answer("GET", "/red.png", 200, picture("PNG", (64, 48), RED), "image/png")
    sources.set_answer("GET", "/blue.jpg", 200, picture("JPEG", (64, 48), BLUE), "image/jpeg")
    sources.set_answer("GET", "/green.png", 200, picture("PNG", (64, 48), GREEN), "image/png")
    sources.delay = 0.3  # long enough for the fetches to be seen overlapping
    closed = f"http://127.0.0.1:{free_port()}/gone.png"
    red, blue = sources.base + "/red.png", sources.base + "/blue.jpg"
    deck = insert_picture_deck(s, owner, [
        [image_element(red, 0, 0, "a"), image_element(blue, 440, 0, "b"), image_element(closed, 880, 0, "c")],
        [image_element(red, 0, 360, "again")],  # the same URL on another slide: fetched once
        # A Smart slide names its pictures in its HTML, entities and all.
        f'<section class="{CANVAS} bg-white"><div aria-hidden="true" data-decorative="true" '
        f'style="position:absolute;left:0;top:0;width:400px;height:300px;background-size:cover;'
        f'background-image:url(&quot;{sources.base}/green.png?a=1&amp;b=2&quot;)"></div></section>',
    ])

    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pdf"}, cookies=cookies, timeout=300)
    assert r.status_code == 200, r.text
    pdf = r.json()["path"]
    first = page_image(pdf, 1)
    assert near(first.getpixel(box_centre(0, 0)), RED), first.getpixel(box_centre(0, 0))
    assert near(first.getpixel(box_centre(440, 0)), BLUE), first.getpixel(box_centre(440, 0))
    unreachable = first.getpixel(box_centre(880, 0))
    assert not near(unreachable, RED) and not near(unreachable, BLUE)
    assert near(page_image(pdf, 2).getpixel(box_centre(0, 360)), RED)
    assert near(page_image(pdf, 3).getpixel(box_centre(0, 0)), GREEN), page_image(pdf, 3).getpixel(box_centre(0, 0))
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
    assert text.count("Image unavailable") == 1, text

    assert sources.paths("GET").count("/red.png") == 1 and sources.paths("GET").count("/blue.jpg") == 1
    assert sources.most_in_flight >= 2, "distinct pictures are fetched side by side"
    files = kept_files(s, owner)
    assert len(files) == 3 and {f.rsplit(".", 1)[1] for f in files} == {"png", "jpg"}, files
    with db(s) as c:
        rows = c.execute("SELECT path, is_uploaded, extras FROM imageasset WHERE owner_id = ?",
                         (uuid.UUID(owner).hex,)).fetchall()
    assert sorted(json.loads(extras)["source_url"] for _, _, extras in rows) == \
        [blue, sources.base + "/green.png?a=1&b=2", red]
    assert all(uploaded == 0 and os.path.basename(path) in files for path, uploaded, _ in rows)
    log = s.output()
    assert re.search(rf"picture {re.escape(closed)} is drawn as the placeholder: .*connect", log, re.I), log[-3000:]
    # The deck keeps the URLs its author wrote.
    stored = s.get(f"{BASE}/{deck}", cookies=cookies).json()["slides"]
    assert stored[0]["ui"]["components"][0]["elements"][0]["data"] == red

    # A later export draws the kept copies without fetching again.
    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pptx"}, cookies=cookies, timeout=300)
    assert r.status_code == 200, r.text
    with zipfile.ZipFile(r.json()["path"]) as z:
        media = [n for n in z.namelist() if n.startswith("ppt/media/")]
        colours = set()
        for name in media:
            try:
                colours.add(Image.open(io.BytesIO(z.read(name))).convert("RGB").getpixel((10, 10)))
            except OSError:
                pass
    assert any(near(c, RED) for c in colours) and any(near(c, BLUE) for c in colours), (media, colours)
    assert sources.paths("GET").count("/red.png") == 1, "kept pictures are not fetched again"
    assert len(kept_files(s, owner)) == 3


def test_bad_picture_answers_draw_placeholders_and_leave_nothing_behind(picture_server, sources):
    s = picture_server
    setup_admin(s)
    owner = user_id_of(s, "admin")
    cookies = {COOKIE: login(s)[0]}
    sources.set_answer("GET", "/garbage.png", 200, b"<html>not a picture</html>" * 20, "image/png")
    sources.set_answer("GET", "/short.png", 200, picture("PNG", (64, 48), RED), "image/png")
    sources.misbehaviours["/short.png"] = "short"
    truncated = picture("PNG", (640, 480), BLUE)
    sources.set_answer("GET", "/truncated.png", 200, truncated[: len(truncated) // 2], "image/png")
    sources.set_answer("GET", "/redirect.png", 302, b"")
    sources.extra_headers["/redirect.png"] = {"Location": "file:///etc/passwd"}
    sources.set_answer("GET", "/hop.png", 302, b"")
    sources.extra_headers["/hop.png"] = {"Location": "/red.png"}
    sources.set_answer("GET", "/red.png", 200, picture("PNG", (64, 48), RED), "image/png")
    sources.misbehaviours["/silent.png"] = "hang"
    cases = {  # path -> what the log line says
        "/garbage.png": "not an image",
        "/short.png": "partial",
        "/truncated.png": "does not decode",
        "/redirect.png": "http or https",
        "/silent.png": "timeout",
        "/missing.png": "HTTP 404",
    }
    elements = [image_element(sources.base + path, 40 + 420 * (i % 3), 40 + 340 * (i // 3), f"p{i}")
                for i, path in enumerate(cases)]
    deck = insert_picture_deck(s, owner, [elements, [image_element(sources.base + "/hop.png", 0, 0, "hop")]])

    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pdf"}, cookies=cookies, timeout=300)
    assert r.status_code == 200, r.text
    pdf = r.json()["path"]
    text = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True, text=True, check=True).stdout
    assert text.count("Image unavailable") == len(cases), text
    # A redirect within the rules is followed.
    assert near(page_image(pdf, 2).getpixel(box_centre(0, 0)), RED)
    log = s.output()
    for path, reason in cases.items():
        line = re.search(rf"picture {re.escape(sources.base + path)} is drawn as the placeholder: (.*)", log)
        assert line and reason.lower() in line.group(1).lower(), (path, line and line.group(1))
    # Only the one good picture is kept; no partial file of a failed one.
    assert len(kept_files(s, owner)) == 1, kept_files(s, owner)
    with db(s) as c:
        assert c.execute("SELECT COUNT(*) FROM imageasset").fetchone()[0] == 1
