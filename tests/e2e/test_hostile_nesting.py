"""Requests built to exhaust a reader's stack or to slip past its checks: JSON nested a hundred
thousand levels deep (no sign-in needed to send it), office documents and decks nesting as
deep, and a PNG whose pixel data does not decode. Each gets the route's ordinary refusal, every
time, and the server goes on serving after each."""
import concurrent.futures
import io
import struct
import zipfile
import zlib

import pytest

FILES = "/api/v1/ppt/files"
TEMPLATES = "/api/v1/ppt/template"
TOO_DEEP = "Arrays and objects nested deeper than 256 levels at"
NOT_AN_IMAGE = "Uploaded file is not a valid image"


def nested(open_, close, depth, inner=""):
    return open_ * depth + inner + close * depth


def still_serving(server):
    assert server.proc.poll() is None, server.output()[-3000:]
    assert server.get("/api/v1/auth/status").status_code == 200


DEEP_BODIES = {
    "arrays": nested("[", "]", 70_000),
    "objects": nested('{"a":', "}", 70_000, "1"),
    "inside a field": '{"username": "admin", "password": ' + nested("[", "]", 70_000) + "}",
    "unclosed": "[" * 70_000,
}


@pytest.mark.parametrize("route", ["/api/v1/auth/login", "/api/v1/auth/setup"])
def test_deep_json_bodies_are_refused_before_sign_in(make_server, route):
    s = make_server()
    for name, body in DEEP_BODIES.items():
        r = s.post(route, data=body, headers={"Content-Type": "application/json"})
        assert r.status_code == 422, (name, r.status_code, r.text[:300])
        (entry,) = r.json()["detail"]
        assert (entry["type"], entry["ctx"]["error"]) == ("json_invalid", TOO_DEEP), name
        still_serving(s)
    # A million levels: refused the same way, or for its size, never by a crash.
    r = s.post(route, data=nested("[", "]", 1_000_000), headers={"Content-Type": "application/json"})
    assert r.status_code in (413, 422), r.text[:300]
    still_serving(s)


def test_deep_json_is_refused_on_a_records_route(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    deck = s.post("/api/v1/ppt/presentation/create/blank").json()
    for body in ('{"slide": ' + nested('{"content":', "}", 20_000, "{}") + "}",
                 '{"slide": {"id": "' + deck["slides"][0]["id"] + '", "content": ' + nested("[", "]", 50_000) + "}}"):
        r = s.request("PATCH", "/api/v1/ppt/presentation/slide_update", data=body,
                      headers={"Content-Type": "application/json"})
        assert r.status_code == 422, r.text[:300]
        still_serving(s)


def package(name, parts):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for part, text in parts.items():
            z.writestr(part, text)
    return name, out.getvalue()


W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
ODF = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
SHEET = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


# Word and OpenDocument at 50,000 levels, the others at 90,000 (the deepest that stays below the
# size from which the unpacking limits check the compression ratio).
def deep_documents():
    return {
        "word/document.xml": package("deep.docx", {"word/document.xml": f"<w:document {W}><w:body>"
                                     + nested("<w:p>", "</w:p>", 50_000) + "</w:body></w:document>"}),
        "content.xml": package("deep.odt", {"content.xml": f"<office:document-content {ODF}><office:body><office:text>"
                               + nested("<text:p>", "</text:p>", 50_000) + "</office:text></office:body>"
                               "</office:document-content>"}),
        "ppt/slides/slide1.xml": package("deep.pptx", {"ppt/slides/slide1.xml": "<p:sld>" + nested("<a:p>", "</a:p>", 90_000)
                                         + "</p:sld>"}),
        "xl/worksheets/sheet1.xml": package("deep.xlsx", {"xl/worksheets/sheet1.xml": f"<worksheet {SHEET}><sheetData>"
                                            + nested("<row>", "</row>", 90_000) + "</sheetData></worksheet>"}),
    }


def test_deep_office_documents_are_refused_by_their_readers(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    for part, (name, data) in deep_documents().items():
        assert len(data) < 20_000, (name, len(data))  # a few kilobytes were enough to crash the reader
        r = s.post(FILES + "/upload", files=[("files", (name, data, "application/octet-stream"))], timeout=120)
        assert r.status_code == 200, r.text
        (path,) = r.json()
        r = s.post(FILES + "/decompose", json={"file_paths": [path]}, timeout=600)
        assert (r.status_code, r.json()) == (400, {"detail": "Could not read " + part}), name
        still_serving(s)


def test_template_intake_refuses_a_deep_deck(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    deck = package("deep.pptx", {
        "[Content_Types].xml": "<Types/>",
        "ppt/presentation.xml": "<p:presentation/>",
        "ppt/slides/slide1.xml": "<p:sld>" + nested("<a:r>", "</a:r>", 90_000) + "</p:sld>",
    })
    for route in ("/api/v1/ppt/fonts/check", TEMPLATES + "/fonts-upload-and-slides-preview"):
        r = s.post(route, files={"pptx_file": (deck[0], deck[1], "application/octet-stream")}, timeout=120)
        assert (r.status_code, r.json()) == (400, {"detail": "The uploaded PowerPoint file is corrupted or unsupported."})
        still_serving(s)


def png_with_undecodable_pixels():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"not a zlib stream " * 40)
            + chunk(b"IEND", b""))


def test_an_undecodable_png_is_refused_every_time(make_server):
    s = make_server(env={"DISABLE_AUTH": "true"})
    bad = png_with_undecodable_pixels()

    def upload(_):
        r = s.post("/api/v1/ppt/images/upload", files={"file": ("x.png", bad, "image/png")})
        return r.status_code, r.json().get("detail")

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        answers = list(pool.map(upload, range(100)))
    assert answers == [(400, NOT_AN_IMAGE)] * 100
    assert s.get("/api/v1/ppt/images/uploaded").json() == []
    still_serving(s)
