"""Documents to text through the upload and decompose routes, on fixtures made here: Word and
spreadsheet files from python-docx and openpyxl, OpenDocument, legacy Word and PDF (with a text
layer, and encrypted) converted by LibreOffice, a scanned PDF rasterised from that PDF, a PNG
with text, and files built to break a reader."""
import base64
import os
import shutil
import struct
import subprocess
import zipfile
import zlib

import pytest

from auth_support import COOKIE, insert_user, login, setup_admin
from office_support import prepared_profile

pytestmark = pytest.mark.skipif(shutil.which("soffice") is None or shutil.which("tesseract") is None,
                                reason="LibreOffice and Tesseract are installed by scripts/setup")

FILES = "/api/v1/ppt/files"
PROSE = "The harvest of amber pumpkins exceeded every forecast this autumn"
TABLE = "| Region | Revenue | Growth |\n| --- | --- | --- |\n| North | 1200 | 5% |\n| South | 900 | 7% |"


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def close_match(needle, text, tolerance):
    """Some window of the text within `tolerance` edits of the needle (OCR may misread a letter)."""
    words, n = text.split(), len(needle.split())
    return any(edit_distance(" ".join(words[i:i + n]), needle) <= tolerance for i in range(len(words) - n + 1))


def soffice(args, cwd):
    profile = prepared_profile(os.path.join(cwd, "lo-profile"))
    subprocess.run(["soffice", profile, "--headless", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)


def png_bytes(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)  # 1-bit grey
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


@pytest.fixture
def server(shared_server):
    # Every upload lands in a folder of its own: the tests share one server.
    return shared_server


@pytest.fixture(scope="module")
def docs(tmp_path_factory):
    import docx
    import openpyxl
    from PIL import Image, ImageDraw, ImageFont

    d = tmp_path_factory.mktemp("docs")
    document = docx.Document()
    document.add_heading("Quarterly Report", 1)
    document.add_paragraph(PROSE + ".")
    table = document.add_table(rows=3, cols=3)
    for r, row in enumerate([["Region", "Revenue", "Growth"], ["North", "1200", "5%"], ["South", "900", "7%"]]):
        for c, value in enumerate(row):
            table.cell(r, c).text = value
    document.add_paragraph("Closing remarks about lighthouse maintenance.")
    document.save(d / "report.docx")
    soffice(["--convert-to", "pdf", "report.docx"], d)
    soffice(["--convert-to", "odt", "report.docx"], d)
    soffice(["--convert-to", "doc", "report.docx"], d)
    os.makedirs(d / "enc")
    soffice(["--convert-to", 'pdf:writer_pdf_Export:{"EncryptFile":{"type":"boolean","value":"true"},'
             '"DocumentOpenPassword":{"type":"string","value":"secret"}}', "--outdir", "enc", "report.docx"], d)

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["Item", "Count"])
    sheet.append(["Lanterns", 42])
    book.save(d / "stock.xlsx")

    subprocess.run(["pdftoppm", "-r", "150", "-png", "-singlefile", "report.pdf", "page"], cwd=d, check=True)
    Image.open(d / "page.png").convert("RGB").save(d / "scanned.pdf", resolution=150)

    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 48)
    sign = Image.new("RGBA", (1400, 200), (0, 0, 0, 0))  # transparent: read on white
    ImageDraw.Draw(sign).text((40, 60), "Lighthouse keepers gather at dawn", font=font, fill=(0, 0, 0, 255))
    sign.save(d / "sign.png")

    (d / "notes.txt").write_text("Plain notes stay as they are.")
    (d / "table.csv").write_text("city,people\nOslo,700000\n")
    return d


def upload(server, paths, cookies=None, names=None):
    handles = [open(p, "rb") for p in paths]
    try:
        files = [("files", ((names or {}).get(str(p), os.path.basename(p)), h, "application/octet-stream"))
                 for p, h in zip(paths, handles)]
        return server.post(FILES + "/upload", files=files, cookies=cookies, timeout=120)
    finally:
        for h in handles:
            h.close()


def decompose(server, paths, cookies=None, language=None):
    return server.post(FILES + "/decompose", json={"file_paths": paths, "language": language}, cookies=cookies,
                       timeout=600)


def text_of(item):
    with open(item["file_path"], encoding="utf-8") as f:
        return f.read()


def parent_of(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        # The command name in parentheses may hold blanks; the parent's id follows the state.
        return int(f.read().rsplit(b")", 1)[1].split()[1])


def runner_processes(server):
    """Document runners still running under this test's server (other suites run their own)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"darezovaz_runner.mjs" not in f.read():
                    continue
            ancestor = int(pid)
            while ancestor > 1 and ancestor != server.proc.pid:
                ancestor = parent_of(ancestor)
            if ancestor == server.proc.pid:
                found.append(pid)
        except (OSError, ValueError, IndexError):
            pass
    return found


def test_every_kind_reads_to_its_words(server, docs):
    names = ["report.pdf", "notes.txt", "report.docx", "report.odt", "report.doc", "stock.xlsx", "scanned.pdf",
             "sign.png", "table.csv"]
    r = upload(server, [docs / n for n in names])
    assert r.status_code == 200, r.text
    paths = r.json()
    assert [os.path.basename(p) for p in paths] == names
    r = decompose(server, paths, language="English")
    assert r.status_code == 200, r.text
    items = r.json()
    # Extracted files first, in order, then the text file as it was.
    assert [i["name"] for i in items] == [n for n in names if n != "notes.txt"] + ["notes.txt"]
    assert items[-1]["file_path"] == paths[1]
    texts = {i["name"]: text_of(i) for i in items}
    for name in ["report.pdf", "report.docx", "report.odt", "report.doc"]:
        assert PROSE in texts[name], (name, texts[name])
        assert TABLE in texts[name], (name, texts[name])
        assert "lighthouse maintenance" in texts[name]
    assert texts["stock.xlsx"] == "Item\tCount\nLanterns\t42"
    assert texts["table.csv"] == "city,people\nOslo,700000\n"
    assert close_match(PROSE, texts["scanned.pdf"], 3), texts["scanned.pdf"]
    assert close_match("Lighthouse keepers gather at dawn", texts["sign.png"], 2), texts["sign.png"]
    for item in items[:-1]:
        assert os.path.dirname(item["file_path"]) != os.path.dirname(paths[0])  # a new folder of their own
    assert runner_processes(server) == []


def test_upload_checks(server, docs, tmp_path):
    assert server.post(FILES + "/upload", files=[("other", ("a.pdf", b"%PDF", "application/pdf"))]).json() == \
        {"detail": "Documents are required"}
    r = server.post(FILES + "/upload", files=[("files", ("tool.exe", b"MZ", "application/octet-stream"))])
    assert r.status_code == 400
    assert r.json()["detail"].startswith("File 'tool.exe' not accepted. Accepted types: ['application/pdf', ")
    r = server.post(FILES + "/upload", files=[("files", ("readme.md", b"# Notes", "text/markdown")),
                                             ("files", ("../../../etc/x.txt", b"one", "text/plain")),
                                             ("files", ("dir\\x.txt", b"two", "text/plain"))])
    assert r.status_code == 200, r.text
    md, first, second = r.json()
    assert first == second and os.path.basename(first) == "x.txt"
    assert open(first).read() == "two"  # same name twice: the later content
    # Kept in the data folder's shared area, where every server of the data folder finds them.
    shared = os.path.join(server.env["APP_DATA_DIRECTORY"], "shared_temp")
    assert os.path.realpath(first).startswith(os.path.realpath(shared) + os.sep)
    r = decompose(server, [md])  # no reader of its own: the runner reads it as text
    assert r.status_code == 200, r.text
    assert text_of(r.json()[0]) == "# Notes"
    r = server.post(FILES + "/upload", files=[("files", ("..", b"x", "text/plain"))])
    assert (r.status_code, r.json()) == (400, {"detail": "Invalid filename"})


def test_mcp_upload(server):
    ok = base64.b64encode(b"hello notes").decode()
    r = server.post(FILES + "/mcp-upload", json={"files": [{"filename": "../notes.txt", "content_base64": ok}]})
    assert r.status_code == 200, r.text
    (path,) = r.json()["file_paths"]
    assert os.path.basename(path) == "notes.txt" and open(path).read() == "hello notes"
    cases = [
        ({"files": []}, 422, None),
        ({"files": [{"filename": f"f{i}.txt", "content_base64": ok} for i in range(33)]}, 422, None),
        ({"files": [{"filename": "a.txt", "content_base64": ok[:-1] + "\n"}]}, 400, "Invalid base64 content for 'a.txt'"),
        ({"files": [{"filename": "a.txt", "content_base64": ok.rstrip("=")}]}, 400, "Invalid base64 content for 'a.txt'"),
        ({"files": [{"filename": "tool.exe", "content_base64": ok}]}, 400, None),
    ]
    for body, status, detail in cases:
        r = server.post(FILES + "/mcp-upload", json=body)
        assert r.status_code == status, (body, r.text)
        if detail:
            assert r.json()["detail"] == detail


def test_mcp_upload_answers_show_the_callers_own_input(server):
    """A refused base64 upload shows what the caller sent: a short text as it is, a long one as its
    beginning and length; nothing of how the server holds it meanwhile."""
    short = base64.b64encode(b"notes").decode()
    long_a = base64.b64encode(b"x" * 90 + b"A" * 60).decode()
    long_b = base64.b64encode(b"x" * 90 + b"B" * 60).decode()  # same beginning, same length
    r = server.post(FILES + "/mcp-upload", json={"files": [{"content_base64": short}]})
    assert r.status_code == 422, r.text
    (entry,) = r.json()["detail"]
    assert entry["loc"] == ["body", "files", 0, "filename"] and entry["input"] == {"content_base64": short}
    r = server.post(FILES + "/mcp-upload", json={"files": [{"content_base64": long_a}]})
    (entry,) = r.json()["detail"]
    assert entry["input"] == {"content_base64": long_a[:64] + f"... ({len(long_a)} characters)"}, entry
    r = server.post("/api/v1/ppt/template/mcp-upload", json={"pptx": {"content_base64": short}})
    assert r.status_code == 422 and "\\u0000" not in r.text and "\0" not in r.text, r.text
    assert r.json()["detail"][0]["input"] == {"content_base64": short}
    # Two long texts shown alike are still two files, each with its own content.
    r = server.post(FILES + "/mcp-upload", json={"files": [{"filename": "a.txt", "content_base64": long_a},
                                                          {"filename": "b.txt", "content_base64": long_b},
                                                          {"filename": "c.txt", "content_base64": short},
                                                          {"filename": "d.txt", "content_base64": short}]})
    assert r.status_code == 200, r.text
    a, b, c, d = r.json()["file_paths"]
    assert [open(p, "rb").read() for p in (a, b, c, d)] == [b"x" * 90 + b"A" * 60, b"x" * 90 + b"B" * 60,
                                                             b"notes", b"notes"]


def temp_entries(server):
    """Everything in the server's temporary tree and in the shared upload area."""
    roots = (server.env["TEMP_DIRECTORY"], os.path.join(server.env["APP_DATA_DIRECTORY"], "shared_temp"))
    return {os.path.join(d, n) for root in roots for d, dirs, files in os.walk(root) for n in dirs + files}


def test_mcp_upload_of_large_files_read_as_the_body_arrives(server):
    """The base64 texts are decoded while the body is read: a large upload arrives whole and
    exact, also sent in chunks, with JSON escapes inside the text; what a refused upload wrote
    is gone again."""
    import hashlib
    import json
    data = os.urandom(24 << 20)
    text = base64.b64encode(data).decode()
    # Every "/" written as the JSON escape "\\/", which a decoder of the whole body would also accept.
    body = ('{"files": [{"content_base64": "' + text.replace("/", "\\/") + '", "filename": "big.pdf"}, '
            + json.dumps({"filename": "small.txt", "content_base64": base64.b64encode(b"small").decode()}) + "]}")
    pieces = lambda: (body[i:i + 1000003].encode() for i in range(0, len(body), 1000003))  # chunked transfer
    for sent in (body.encode(), pieces()):
        r = server.post(FILES + "/mcp-upload", data=sent, headers={"content-type": "application/json"}, timeout=300)
        assert r.status_code == 200, r.text[:500]
        big, small = r.json()["file_paths"]
        assert hashlib.sha256(open(big, "rb").read()).digest() == hashlib.sha256(data).digest()
        assert open(small).read() == "small"

    # Members the record does not know, however nested, are passed over.
    r = server.post(FILES + "/mcp-upload", json={"files": [{"filename": "a.txt", "content_base64": text,
                                                            "extra": [[[[1]]]]}], "x": 1}, timeout=300)
    assert r.status_code == 200, r.text[:500]

    before = temp_entries(server)
    refused = [
        # Bad base64 after megabytes of good text, in the second file: 400, and nothing kept.
        ({"files": [{"filename": "a.txt", "content_base64": text},
                    {"filename": "b.txt", "content_base64": text[:-4] + "A=A="}]}, 400, "Invalid base64 content for 'b.txt'"),
        ({"files": [{"filename": "a.txt", "content_base64": text}, {"filename": "b.txt", "content_base64": ""}]},
         422, None),
    ]
    for payload, status, detail in refused:
        r = server.post(FILES + "/mcp-upload", json=payload, timeout=300)
        assert r.status_code == status, r.text[:500]
        if detail:
            assert r.json()["detail"] == detail
        assert temp_entries(server) == before
    # Bad JSON gets the answers of any JSON body: position and message, or 400.
    for raw, expected in [('{"files": [{"filename": "a", "content_base64": "QUJD"}', (422, ["body", 54], "Expecting ',' delimiter")),
                          ('{"files": [' * 100 + "]" * 100 + "}", (422, ["body", 352], "Maximum nesting depth exceeded")),
                          ('{"files": [{"filename": "a", "content_base64": "QU\\qJD"}]}', (422, ["body", 50], "Invalid \\escape"))]:
        r = server.post(FILES + "/mcp-upload", data=raw, headers={"content-type": "application/json"})
        assert r.status_code == expected[0], r.text
        (entry,) = r.json()["detail"]
        assert (entry["loc"], entry["ctx"]["error"]) == (expected[1], expected[2]), entry
    r = server.post(FILES + "/mcp-upload", data='{"files": [{"filename": "a.txt", "content_base64": NaN}]}',
                    headers={"content-type": "application/json"})
    assert (r.status_code, r.json()) == (400, {"detail": "There was an error parsing the body"})
    assert temp_entries(server) == before


def test_another_owners_files_stay_out_of_reach(make_server, docs):
    server = make_server()
    setup_admin(server)
    alice, _ = login(server)
    insert_user(server, "bob", "bob password")
    bob, _ = login(server, "bob", "bob password")
    (path,) = upload(server, [docs / "report.docx"], cookies={COOKIE: alice}).json()
    assert decompose(server, [path], cookies={COOKIE: alice}).status_code == 200
    outside = {"detail": "File path must stay within the temp directory"}
    r = decompose(server, [path], cookies={COOKIE: bob})
    assert (r.status_code, r.json()) == (400, outside)
    r = server.post(FILES + "/update", data={"file_path": path}, files={"file": ("x.txt", b"bob was here", "text/plain")},
                    cookies={COOKIE: bob})
    assert (r.status_code, r.json()) == (400, outside)
    r = decompose(server, [path + ".missing"], cookies={COOKIE: alice})
    assert (r.status_code, r.json()) == (404, {"detail": "File not found"})
    r = server.post(FILES + "/update", data={"file_path": path}, files={"file": ("x.docx", b"new", "text/plain")},
                    cookies={COOKIE: alice})
    assert (r.status_code, r.json()) == (200, {"message": "File updated successfully"})
    assert open(path, "rb").read() == b"new"
    (landed,) = upload(server, [docs / "notes.txt"], cookies={COOKIE: bob},
                       names={str(docs / "notes.txt"): "../" + os.path.basename(os.path.dirname(path)) + "/evil.txt"}).json()
    assert os.path.dirname(os.path.dirname(landed)) != os.path.dirname(os.path.dirname(path))  # bob's own folder


def bad_files(d):
    (d / "fake.pdf").write_text("This is not a PDF at all.")
    (d / "empty.pdf").write_bytes(b"")
    (d / "corrupt.docx").write_bytes(b"PK\x03\x04 broken zip data")
    with zipfile.ZipFile(d / "bomb.docx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", b"<" + b"a" * (64 << 20) + b"/>")
    laughs = '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "' + "x" * 100 + '">' + "".join(
        f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">' for i in range(9)) + "]>"
    with zipfile.ZipFile(d / "laughs.docx", "w") as z:
        z.writestr("word/document.xml", laughs + '<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&j;</w:t></w:r>'
                   "</w:p></w:body></w:document>")
    rows = b"\x00" * ((1 + 2500) * 20000)
    (d / "huge.png").write_bytes(png_bytes(20000, 20000, rows))
    (d / "text.png").write_text("not an image")
    (d / "picture.pdf").write_bytes(png_bytes(4, 4, b"\x00" * 8))  # a PNG named .pdf


def test_bad_input_gets_a_clear_error_per_file(server, docs, tmp_path):
    bad_files(tmp_path)
    shutil.copy(docs / "enc" / "report.pdf", tmp_path / "locked.pdf")
    cases = {
        "fake.pdf": (400, "Failed to parse document fake.pdf: The file is not a PDF: its content does not match the .pdf extension"),
        "picture.pdf": (400, "Failed to parse document picture.pdf: The file is not a PDF: its content does not match the .pdf extension"),
        "empty.pdf": (400, "Failed to parse document empty.pdf: The file is empty"),
        "locked.pdf": (500, "Failed to parse document locked.pdf: The PDF is encrypted with a password"),
        "corrupt.docx": (400, "Could not parse corrupt.docx"),
        "bomb.docx": (400, "Could not parse bomb.docx"),
        "huge.png": (500, "Failed to parse document huge.png: Image conversion failed for huge.png: the image has "
                          "20000 x 20000 pixels"),
        "text.png": (400, "Failed to parse document text.png: The file is not an image: its content does not match the "
                          ".png extension"),
    }
    good = upload(server, [docs / "report.docx"]).json()
    for name, (status, start) in cases.items():
        (path,) = upload(server, [tmp_path / name]).json()
        r = decompose(server, [path])
        assert r.status_code == status, (name, r.text)
        assert r.json()["detail"].startswith(start), (name, r.json())
        assert "returncode" not in r.text and "stderr" not in r.text, r.text  # nothing of the reader's insides
        # The same request's other files are not the cause: they read on their own.
        assert decompose(server, good).status_code == 200
    (laughs,) = upload(server, [tmp_path / "laughs.docx"]).json()
    r = decompose(server, [laughs])
    assert r.status_code == 200 and len(text_of(r.json()[0])) < 100
    assert runner_processes(server) == []


def test_missing_runner_is_reported(make_server, docs):
    server = make_server(env={"DISABLE_AUTH": "true", "DAREZOVAZ_RUNNER_PATH": "/nowhere/darezovaz_runner.mjs"})
    (path,) = upload(server, [docs / "report.pdf"]).json()
    r = decompose(server, [path])
    assert (r.status_code, r.json()["detail"]) == (500, "Failed to parse document report.pdf: DareZovaz runner not "
                                                   "found at: /nowhere/darezovaz_runner.mjs")
