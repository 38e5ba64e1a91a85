"""A table row the chat adds is styled like the rows around it: on Midnight and on a deck whose
theme the chat made dark, the new row reads (contrast of at least 4.5:1) in the exported PDF
and PPTX, in the deck's font."""
import json
import os
import re
import subprocess
import uuid
import zipfile

import pytest
from PIL import Image

from auth_support import db
from chat_support import CHAT, calls, deck_slides, reply, tool_messages
from generation_support import generation_env

BASE = "/api/v1/ppt/presentation"
NEW_ROW = ["Flow hive", "40", "Weekly", "$180"]


def template(name):
    with open(os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "templates", name, "template.json")) as f:
        return json.load(f)


def insert_table_deck(server, name):
    """A deck of the named template with its table layout as the one slide."""
    t = template(name)
    layout = next(l for l in t["layouts"] if l["id"] == "table")
    payload = {"layouts": [layout], "name": name, "template_id": name, "icon_type": "bold", "icon_weight": "bold"}
    deck = uuid.uuid4()
    with db(server) as c:
        c.execute("INSERT INTO presentations (id, version, content, n_slides, language, title, created_at, updated_at, "
                  "layout, generation_mode, theme) VALUES (?, 'v1-standard', 'p', 1, 'English', 'Hives', "
                  "'2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000', ?, 'standard', ?)",
                  (deck.hex, json.dumps(payload), json.dumps(t.get("theme")) if t.get("theme") else None))
        c.execute('INSERT INTO slides (id, presentation, layout_group, layout, "index", content, ui) '
                  "VALUES (?, ?, ?, 'table', 0, ?, ?)",
                  (uuid.uuid4().hex, deck.hex, name, json.dumps({"title": "Hives"}), json.dumps(layout)))
    return str(deck), layout


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def pdf_word_contrast(pdf, word):
    """The contrast between the word's text and the ground around it on the first page: the
    ground is the commonest colour of the word's box, the text the colour in it farthest from it."""
    html = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"], capture_output=True, text=True,
                          check=True).stdout
    page = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', html)
    box = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">' + re.escape(word) + "<",
                    html)
    assert box, html
    root = pdf + "-row"
    subprocess.run(["pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", "1280", "-scale-to-y", "720", "-png", "-singlefile",
                    pdf, root], check=True)
    image = Image.open(root + ".png").convert("RGB")
    sx, sy = 1280 / float(page.group(1)), 720 / float(page.group(2))
    x0, y0, x1, y1 = (float(v) for v in box.groups())
    crop = image.crop((int(x0 * sx), int(y0 * sy), int(x1 * sx) + 1, int(y1 * sy) + 1))
    colours = crop.getcolors(1 << 16)
    ground = max(colours)[1]
    text = max((c for _, c in colours), key=lambda c: contrast(c, ground))
    return contrast(text, ground)


def pptx_cell_of(pptx, word):
    """(text colour, cell fill, typeface) of the table cell holding the word on slide 1."""
    with zipfile.ZipFile(pptx) as z:
        xml = z.read("ppt/slides/slide1.xml").decode()
    for cell in re.findall(r"<a:tc>.*?</a:tc>", xml, flags=re.S):
        if f"<a:t>{word}</a:t>" not in cell:
            continue
        run = re.search(r"<a:rPr[^>]*>(.*?)</a:rPr>", cell, flags=re.S).group(1)
        colour = re.search(r'<a:srgbClr val="([0-9A-Fa-f]{6})"', run)
        face = re.search(r'<a:latin typeface="([^"]+)"', run)
        # The cell's own fill: the borders' fills (a:lnL ... a:lnB) are left out first.
        props = re.sub(r"<a:ln[LRTB]\b.*?</a:ln[LRTB]>", "", re.search(r"<a:tcPr.*?</a:tcPr>", cell, flags=re.S).group(0),
                       flags=re.S)
        fill = re.search(r'<a:solidFill><a:srgbClr val="([0-9A-Fa-f]{6})"', props)
        return (colour and colour.group(1), fill and fill.group(1), face and face.group(1))
    raise AssertionError(f"no cell holds {word}")


@pytest.fixture
def fake(shared_fake):
    return shared_fake


@pytest.fixture(scope="module")
def chat_server(make_module_server, module_fake):
    return make_module_server(env=generation_env(module_fake, MEM0_ENABLED="false"))


@pytest.mark.parametrize("name,theme", [("midnight", None), ("paper", "dark")])
def test_a_row_the_chat_adds_reads_like_its_siblings(chat_server, fake, name, theme):
    s = chat_server
    deck, layout = insert_table_deck(s, name)
    table = next(e for c in layout["components"] for e in c["elements"] if e.get("type") == "table")
    header = [cell["runs"][0]["text"] for cell in table["columns"]]
    rows = [[cell["runs"][0]["text"] for cell in row] for row in table["rows"]]
    # Content is keyed by component, then by element name.
    content = {"header": {"title": "Hive types compared"}, "table": {"table": {"columns": header, "rows": rows + [NEW_ROW]}}}
    steps = [calls(("setPresentationTheme", {"theme": theme}))] if theme else []
    steps += [calls(("updateSlide", {"index": 0, "layoutId": "table", "content": json.dumps(content)})),
              reply("I added a Flow hive row.")]
    fake.script(*steps)
    r = s.post(CHAT + "/message", json={"presentation_id": deck, "message": "Add a Flow hive row"})
    assert r.status_code == 200, r.text
    last = [r for r in fake.requests() if r["path"].endswith("/chat/completions")][-1]
    envelopes = [envelope for _, envelope in tool_messages(last)]
    assert envelopes and all("error" not in json.dumps(e).lower() or e.get("saved") for e in envelopes), envelopes

    stored = next(e for c in deck_slides(s, deck)[0][2]["components"] for e in c["elements"] if e.get("type") == "table")
    added, sibling = stored["rows"][-1], stored["rows"][-1 - 2]  # the row two above shares its band
    assert [cell["runs"][0]["text"] for cell in added] == NEW_ROW
    for new, old in zip(added, sibling):
        assert new.get("color") == old.get("color") and new["runs"][0].get("font") == old["runs"][0].get("font"), new

    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pdf"}, timeout=300)
    assert r.status_code == 200, r.text
    assert pdf_word_contrast(r.json()["path"], "Flow") >= 4.5
    r = s.post(f"{BASE}/{deck}/export", json={"export_as": "pptx"}, timeout=300)
    assert r.status_code == 200, r.text
    colour, fill, face = pptx_cell_of(r.json()["path"], "Flow hive")
    assert colour and fill, (colour, fill)
    assert contrast(hex_rgb(colour), hex_rgb(fill)) >= 4.5, (colour, fill)
    # In the deck's font: the one its other rows are drawn in (the theme's, once the chat set one).
    assert face and face == pptx_cell_of(r.json()["path"], rows[0][0])[2], face
