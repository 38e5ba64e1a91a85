"""Smart slide HTML stored through the records API, checked by independent HTML readers: every
case of the hostile table (tests/fixtures/hostile_slide_html.json) is stored through
/slide_update and read back; Python's html5lib, which builds trees as browsers do, must find
nothing that runs in it, and bleach, given the same link schemes, must agree with every URL the
server kept; and an exported PDF of what was stored shows every case, none having run."""
import json
import os
import subprocess

import bleach
import html5lib
import pytest

BASE = "/api/v1/ppt/presentation"
CANVAS = "relative h-[720px] w-[1280px] overflow-hidden"
URL_ATTRIBUTES = {"href", "src", "poster", "cite", "xlink:href", "action", "formaction", "data", "srcdoc",
                  "background"}
RUNS = ("javascript:", "vbscript:", "data:text", "data:application")
ACTIVE = {"iframe", "object", "embed", "frame", "frameset", "noscript", "template", "style", "link", "meta",
          "base", "form", "foreignobject", "animate", "set", "math", "xmp", "noembed", "noframes", "plaintext",
          "textarea", "input", "button"}
CHART = ("new Chart(", "new window.Chart(")


def table():
    with open(os.path.join(os.environ.get("QV_SOURCE_DIR", "."), "tests", "fixtures", "hostile_slide_html.json")) as f:
        return json.load(f)


def local(tag):
    return tag.rsplit("}", 1)[-1].lower() if isinstance(tag, str) else ""


def url_runs_code(value):
    compact = "".join(c for c in value if ord(c) > 0x20 and ord(c) != 0x7F).lower()
    return compact.startswith(RUNS)


def dangers(html):
    found = []
    tree = html5lib.parseFragment(html, treebuilder="etree", namespaceHTMLElements=False)
    for element in tree.iter():
        tag = local(element.tag)
        if tag in ACTIVE:
            found.append("element " + tag)
        if tag == "script":
            text = "".join(element.itertext())
            if not any(c in text for c in CHART) or element.attrib or "cookie" in text or "fetch" in text:
                found.append("script " + text)
        for name, value in element.attrib.items():
            name = local(name) if name.startswith("{") else name.lower()
            if name.startswith("on"):
                found.append("handler " + name)
            if name in URL_ATTRIBUTES and url_runs_code(value):
                found.append(f"url {name}={value}")
            if name in ("srcdoc", "formaction", "action"):
                found.append("attribute " + name)
            if name == "style" and any(bad in value.lower() for bad in ("expression", "javascript", "@import", "\\")):
                found.append("style " + value)
            if tag == "use" and name in ("href", "xlink:href") and not value.startswith("#"):
                found.append("external use " + value)
    return found


def kept_urls(html):
    tree = html5lib.parseFragment(html, treebuilder="etree", namespaceHTMLElements=False)
    return sorted((local(e.tag), local(n) if n.startswith("{") else n, v) for e in tree.iter()
                  for n, v in e.attrib.items() if (local(n) if n.startswith("{") else n) in URL_ATTRIBUTES)


@pytest.fixture(scope="module")
def slide_store(tmp_path_factory):
    import conftest
    s = conftest.Server(tmp_path_factory.mktemp("cleaning"), env={"DISABLE_AUTH": "true"}).start()
    deck = s.post(BASE + "/create/blank").json()
    yield s, deck["slides"][0]
    s.stop()


def store(slide_store, html):
    """What the server stores for the HTML: a script it cannot keep whole is refused with 422
    naming it, and the slide then keeps what it held (read back instead)."""
    s, slide = slide_store
    r = s.request("PATCH", BASE + "/slide_update", json={"slide": {**slide, "html_content": html}})
    if r.status_code == 422:
        assert "chart script cannot be kept" in r.json()["detail"] and "<script" in html.lower(), r.text
        deck = s.get(f"{BASE}/{slide['presentation']}").json()
        return next(x for x in deck["slides"] if x["id"] == slide["id"])["html_content"] or ""
    assert r.status_code == 200, r.text
    return r.json()["html_content"]


def test_the_table_is_hostile_to_a_browser_grade_parser():
    # Some cases are parser tricks that html5lib itself reads harmlessly; most must carry
    # something that would run, or the table would prove little.
    hostile = [c for c in table()["hostile"] if dangers(c["html"])]
    assert len(hostile) >= 70, len(hostile)


@pytest.mark.parametrize("case", table()["hostile"], ids=lambda c: c["name"])
def test_nothing_that_runs_is_stored(slide_store, case):
    for html in (case["html"], f'<section class="{CANVAS}">{case["html"]}</section>'):
        stored = store(slide_store, html)
        assert dangers(stored) == [], stored
        # bleach, allowing the same schemes, keeps every URL the server kept.
        allowed = {local(e.tag) for e in html5lib.parseFragment(stored, treebuilder="etree",
                                                                namespaceHTMLElements=False).iter()}
        cleaned = bleach.clean(stored, tags=allowed - {"script"}, attributes=lambda tag, name, value: True,
                               protocols=["http", "https", "mailto", "tel", "data"], strip=True)
        assert kept_urls(cleaned) == kept_urls(stored), (stored, cleaned)


@pytest.mark.parametrize("case", table()["kept"], ids=lambda c: c["name"])
def test_what_slides_need_is_kept(slide_store, case):
    stored = store(slide_store, f'<section class="{CANVAS}">{case["html"]}</section>')
    for expected in case["expect"]:
        assert expected in stored


def test_nothing_of_the_table_runs_in_the_exported_pdf(slide_store):
    # Each case's payload is made to empty the page if it ever ran. The export runner draws the
    # stored HTML as it is, so every page must still show the case it holds.
    s, _ = slide_store
    kept = []
    for n, case in enumerate(table()["hostile"]):
        mark = f"Case{n:03d}"
        html = case["html"].replace("alert(1)", "document.body.remove()")
        stored = store(slide_store, f'<section class="{CANVAS} bg-white p-8"><h2>{mark}</h2>{html}</section>')
        if mark in stored:  # else it was refused, and nothing of it was stored
            kept.append((mark, stored))
    assert len(kept) >= 60, len(kept)
    for start in range(0, len(kept), 40):
        part = kept[start:start + 40]
        deck = s.post(BASE + "/create/blank").json()
        slides = [{"index": i, "layout_group": "smart-html", "layout": "smart-html", "content": {}, "html_content": html}
                  for i, (_, html) in enumerate(part)]
        r = s.request("PATCH", BASE + "/update", json={"id": deck["id"], "slides": slides})
        assert r.status_code == 200, r.text
        r = s.post(f"{BASE}/{deck['id']}/export", json={"export_as": "pdf"}, timeout=300)
        assert r.status_code == 200, r.text
        pages = subprocess.run(["pdftotext", "-layout", r.json()["path"], "-"], capture_output=True, text=True,
                               check=True).stdout.split("\f")
        for page, (mark, html) in enumerate(part):
            assert mark in pages[page], (mark, html)
