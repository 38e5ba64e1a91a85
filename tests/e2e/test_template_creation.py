"""Template creation over HTTP with SQLite, the real export runner and the fake model: a deck made
by LibreOffice is uploaded through the preview route and becomes a template in the background or
step by step; the library routes read, change and delete it; the failures, retries, limits and bad
input answer as the routes define."""
import base64
import json
import os
import re
import sqlite3
import struct
import subprocess
import threading
import time
import uuid
import zlib

import pytest

import layout_check
import template_decks
import zip_bombs
from generation_support import FakeModelServer, generation_env

T = "/api/v1/ppt/template"
TASK_STATUS = "/api/v1/async-tasks/status/"
PPTX_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation"


@pytest.fixture(scope="module")
def decks(tmp_path_factory):
    folder = tmp_path_factory.mktemp("decks")
    deck = template_decks.make_template_deck(str(folder))
    return {"deck": deck, "folder": str(folder)}


@pytest.fixture
def fake():
    with FakeModelServer() as f:
        yield f


def start(make_server, fake, **extra):
    return make_server(env=generation_env(fake, **extra))


def start_with_export(make_server, fake):
    # The export runner reads a generated deck back through this server's own address.
    return make_server(env=generation_env(fake))


def upload(server, path, name=None):
    with open(path, "rb") as f:
        data = f.read()
    r = server.post(f"{T}/fonts-upload-and-slides-preview",
                    files={"pptx_file": (name or os.path.basename(path), data, PPTX_TYPE)}, timeout=300)
    return r


def uploaded(server, path):
    r = upload(server, path)
    assert r.status_code == 200, r.text
    return r.json()


def poll(server, task_id, until=("completed", "error"), timeout=300, **kw):
    seen = []
    deadline = time.time() + timeout
    while time.time() < deadline:
        task = server.get(TASK_STATUS + task_id, **kw).json()
        if not seen or seen[-1] != (task["status"], task["message"], task["data"].get("created_layouts")):
            seen.append((task["status"], task["message"], task["data"].get("created_layouts")))
        if task["status"] in until:
            return task, seen
        time.sleep(0.1)
    raise AssertionError(f"task {task_id} did not finish: {seen}")


def create_async(server, preview, **extra):
    body = {"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"], "fonts": preview["fonts"]}
    body.update(extra)
    return server.post(f"{T}/async", json=body)


def db(server):
    return sqlite3.connect(os.path.join(server.root, "app_data", "fastapi.db"))


def template_rows(server):
    with db(server) as c:
        return [r[0] for r in c.execute("SELECT id FROM template_v2 WHERE is_default = 0")]


def clustering_answer(fake, groups):
    fake.script({"kind": "json", "json": {"similar_components": [{"indices": g} for g in groups]},
                 "match": {"schema_name": "SimilarComponentsResponse"}, "times": 0})


def source_slides(server, preview):
    """The deck's slides as the creation flows convert them (read from a template made by /init,
    which is then deleted)."""
    tid = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                      timeout=300).json()
    with db(server) as c:
        (raw,) = c.execute("SELECT raw_layouts FROM template_v2 WHERE id = ?", (tid,)).fetchone()
    assert server.request("DELETE", f"{T}/{tid}").status_code == 204
    return json.loads(raw)["layouts"]


SEMANTIC_TYPES = {"text", "chart", "image", "table", "infographic", "text-list"}


def editable_candidates(elements):
    """(path, element) of every element the semantic pass must name, depth first in source order."""
    found = []

    def walk(element, path):
        if element.get("type") in SEMANTIC_TYPES:
            found.append((path, element))
        if isinstance(element.get("child"), dict):
            walk(element["child"], path + ".child")
        for j, child in enumerate(element.get("children") or []):
            walk(child, f"{path}.children.{j}")
    for i, element in enumerate(elements):
        walk(element, f"elements.{i}")
    return found


def shows(element, words):
    return words in json.dumps(element)


def semantic_answer(layout_id, elements, components, names):
    """A manifest for one slide: `components` are (id, words) pairs, each taking the top-level
    elements that show its words; `names` maps words an element shows to its annotation."""
    manifest_components = []
    for component_id, words in components:
        indices = [i for i, e in enumerate(elements) if shows(e, words)]
        assert indices, (component_id, words)
        manifest_components.append({"id": component_id, "description": f"The {component_id.replace('_', ' ')} region.",
                                    "element_indices": indices, "repeated_items": None})
    annotations = []
    for path, element in editable_candidates(elements):
        words = next(w for w in names if shows(element, w))
        annotation = {"path": path, "decorative": False, **names[words]}
        if element["type"] == "image":
            annotation.setdefault("is_icon", False)
        annotations.append(annotation)
    return {"id": layout_id, "description": f"A slide with its {layout_id.replace('_', ' ')}.",
            "components": manifest_components, "annotations": annotations}


def certified_pass_answers(fake, slides):
    """The vision passes of the title slide and the picture slide answer with their own elements;
    the chart slide's semantic pass keeps the fake's schema answers, which its checks refuse, so
    it falls back to the layout that preserves the source slide."""
    title_slide, picture_slide = slides[0]["elements"], slides[1]["elements"]
    semantic = [
        semantic_answer("title_subtitle_with_logo", title_slide,
                        [("title_block", "PlaceHolder"), ("logo", "Logo picture")],
                        {"Quarterly business review": {"name": "title"},
                         "Prepared for the leadership team": {"name": "subtitle"},
                         "Logo picture": {"name": "logo", "decorative": True}}),
        semantic_answer("title_table_photo_and_steps", picture_slide,
                        [("heading", "Regional results"), ("results", '"type": "table"'), ("photo", "Team photo"),
                         ("steps", "Badge group")],
                        {"Regional results": {"name": "title"}, '"type": "table"': {"name": "results_table"},
                         "Team photo": {"name": "team_photo"}, "Step one": {"name": "first_step"},
                         "Step two": {"name": "second_step"}}),
    ]
    for manifest, words in zip(semantic, ("Quarterly business review", "Regional results")):
        fake.script({"kind": "json", "json": manifest,
                     "match": {"schema_name": "SemanticSlideManifestResponse", "contains": words}})
    subtitle = next(a["path"] for a in semantic[0]["annotations"] if a["name"] == "subtitle")
    fake.script({"kind": "json", "json": {"adjustments": [
                    {"path": subtitle, "left_characters": 0, "right_characters": 0, "top_lines": 0, "bottom_lines": 1,
                     "horizontal_alignment": "preserve", "vertical_alignment": "preserve"}]},
                 "match": {"schema_name": "TextCapacityPlanResponse", "contains": "Prepared for the leadership team"}},
                {"kind": "json", "json": {"adjustments": []}, "match": {"schema_name": "TextCapacityPlanResponse"},
                 "times": 0},
                {"kind": "json", "json": {"regions": []}, "match": {"schema_name": "FlexibleSlidePlanResponse"},
                 "times": 0},
                {"kind": "json", "json": {"replacements": []},
                 "match": {"schema_name": "VisualDataReplacementPlanResponse"}, "times": 0})
    return semantic


def without_suffix(layout_id):
    return layout_id[:-5]


def named_elements(layout):
    """The layout's elements at every depth, by name."""
    names = {}

    def walk(element):
        if element.get("name"):
            names[element["name"]] = element
        if isinstance(element.get("child"), dict):
            walk(element["child"])
        for child in element.get("children") or []:
            walk(child)
    for component in layout["components"]:
        for element in component["elements"]:
            walk(element)
    return names


def test_background_creation_reads_back_a_complete_template(make_server, fake, decks):
    server = start_with_export(make_server, fake)
    clustering_answer(fake, [[0]])
    preview = uploaded(server, decks["deck"])
    assert len(preview["slide_image_urls"]) == 3
    for url in preview["slide_image_urls"]:
        assert server.get(url.replace(server.base, "", 1)).status_code == 200, url
    sources = source_slides(server, preview)
    semantic = certified_pass_answers(fake, sources)

    r = create_async(server, preview)
    assert r.status_code == 201, r.text
    queued = r.json()
    assert (queued["type"], queued["status"], queued["message"]) == ("template.create", "pending", "Queued for template creation")
    assert "payload" not in queued
    data = queued["data"]
    assert list(data) == ["async_task_id", "template_v2_id", "attempt", "created_layouts", "remaining_layouts",
                          "slide_layout_statuses", "name", "thumbnail"]
    assert (data["async_task_id"], data["attempt"], data["created_layouts"], data["remaining_layouts"]) == (queued["id"], 1, 0, 3)
    # Named after the stored deck's file, as no name was given.
    assert data["name"] == "presentation" and data["thumbnail"] == preview["slide_image_urls"][0]
    # The template appears only once the job has succeeded (converting the deck alone takes seconds).
    assert server.get(f"{T}/{data['template_v2_id']}").status_code == 404

    done, seen = poll(server, queued["id"])
    # The chart slide's analysis failed and it kept its layout as drawn: the job says so.
    completed = ("Template creation completed with warnings: slide 3: the slide could not be analysed; its layout "
                 "keeps every element as drawn")
    assert (done["status"], done["message"]) == ("completed", completed), done
    assert done["data"]["warnings"] == [completed.split(": ", 1)[1]]
    assert done["data"]["slide_layout_statuses"] == [{"index": i, "status": "completed"} for i in range(3)]
    assert (done["data"]["created_layouts"], done["data"]["remaining_layouts"]) == (3, 0)
    messages = [m for _, m, _ in seen]
    assert messages[-1] == completed
    assert set(messages) <= {"Queued for template creation", "Creating template", "Generating slide layouts", completed}

    template = server.get(f"{T}/{data['template_v2_id']}").json()
    assert template["id"] == data["template_v2_id"] and template["layout_count"] == 3
    layouts = template["layouts"]["layouts"]
    ids = [layout["id"] for layout in layouts]
    assert all(len(i) > 5 and i[-5] == "_" and 1000 <= int(i[-4:]) <= 9999 for i in ids), ids
    assert len(set(ids)) == 3
    # The title slide and the picture slide have the layouts their passes decided: their ids,
    # components and element names; the chart slide kept every element in one component.
    for layout, manifest in zip(layouts, semantic):
        assert without_suffix(layout["id"]) == manifest["id"]
        assert [c["id"] for c in layout["components"]] == [c["id"] for c in manifest["components"]], layout
        assert set(named_elements(layout)) >= {a["name"] for a in manifest["annotations"]}, layout
    # The subtitle has the extra line its text-capacity answer asked for.
    source_subtitle = next(e for e in sources[0]["elements"] if shows(e, "Prepared for the leadership team"))
    assert named_elements(layouts[0])["subtitle"]["size"]["height"] > source_subtitle["size"]["height"]
    assert without_suffix(ids[2]) == "slide_3"
    assert [c["id"] for c in layouts[2]["components"]] == ["slide_content"]
    assert template["merged_components"]["components"], template["merged_components"]
    assert set(template["theme"]["colors"]) >= {"primary", "background", "graph_0"}
    assert template["thumbnail"] == preview["slide_image_urls"][0]
    assert template["preview_url"] == f"{server.base}/template-preview?templateV2Id={template['id']}"
    assert not template["is_default"]

    listed = server.get(f"{T}/all", params={"default": "false"}).json()
    assert [i["id"] for i in listed["items"]] == [template["id"]] and listed["total"] == 1
    theme = server.get(f"{T}/{template['id']}/theme").json()
    assert theme == {"template_id": template["id"], "theme": template["theme"]}

    # A deck generated from the new template, one slide of each layout with every text as long as
    # the layout allows, exports to PPTX and PDF, and every text fits its box as the layout check
    # measures it.
    fake.script({"kind": "json", "json": {"slides": [0, 1, 2]},
                 "match": {"contains": "Select layout index for each of the 3 slides"}},
                {"kind": "schema", "longest": True, "times": 0,
                 "match": {"contains": "You need to generate structured content json based on the schema."}})
    r = server.post("/api/v1/ppt/presentation/generate",
                    json={"content": "Quarterly results", "n_slides": 3, "template": template["id"], "export_as": "pptx"},
                    timeout=300)
    assert r.status_code == 200, r.text
    generated = r.json()
    r = server.post(f"/api/v1/ppt/presentation/{generated['presentation_id']}/export", json={"export_as": "pdf"},
                    timeout=300)
    assert r.status_code == 200, r.text
    for path, signature in ((generated["path"], b"PK"), (r.json()["path"], b"%PDF")):
        with open(path, "rb") as f:
            assert f.read(4).startswith(signature), path
    deck = server.get(f"/api/v1/ppt/presentation/{generated['presentation_id']}").json()
    slides = sorted(deck["slides"], key=lambda s: s["index"])
    assert [s["layout"] for s in slides] == ids, slides
    misfits, measured = layout_check.texts_that_do_not_fit([s["ui"] for s in slides], deck["fonts"],
                                                           os.path.join(server.root, "app_data"))
    assert misfits == [], misfits
    assert {box["slide"] for box in measured} == {0, 1, 2}, measured


def test_step_by_step_road_and_concurrent_patches_keep_every_layout(make_server, fake, decks):
    server = start(make_server, fake)
    clustering_answer(fake, [[0]])
    preview = uploaded(server, decks["deck"])
    body = {"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"], "name": "  Review  "}
    r = server.post(f"{T}/init", json=body, timeout=300)
    assert r.status_code == 201, r.text
    template_id = r.json()
    assert isinstance(template_id, str) and uuid.UUID(template_id)
    fresh = server.get(f"{T}/{template_id}").json()
    assert (fresh["name"], fresh["layout_count"], fresh["layouts"]) == ("Review", 0, None)
    assert server.get(f"{T}/all", params={"default": "false"}).json()["total"] == 0  # no layouts yet
    r = server.post(f"{T}/generate-blocks", json={"id": template_id})
    assert (r.status_code, r.json()["detail"]) == (400, "Template layouts are unavailable")

    r = server.post(f"{T}/layouts/create", json={"template_id": template_id, "indices": [2, 0]}, timeout=300)
    assert r.status_code == 200, r.text
    created = r.json()["layouts"]
    assert [c["index"] for c in created] == [2, 0]
    assert all(c["layout"]["id"][-5] == "_" for c in created)

    # Two patches at once, one per slide: both layouts are stored.
    answers = []
    def patch(item):
        answers.append(server.request("PATCH", f"{T}/{template_id}/layouts", json=item))
    threads = [threading.Thread(target=patch, args=(c,)) for c in created]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [a.status_code for a in answers] == [200, 200], [a.text for a in answers]
    stored = server.get(f"{T}/{template_id}").json()
    assert [l["id"] for l in stored["layouts"]["layouts"]] == [created[1]["layout"]["id"], created[0]["layout"]["id"]]
    with db(server) as c:
        (assets,) = c.execute("SELECT assets FROM template_v2 WHERE id = ?", (template_id,)).fetchone()
    assert json.loads(assets)["layout_indexes"] == [0, 2]

    r = server.request("PATCH", f"{T}/{template_id}/layouts", json={"index": 3, "layout": created[0]["layout"]})
    assert (r.status_code, r.json()["detail"]) == (400, "Invalid slide index")
    r = server.request("PATCH", f"{T}/{template_id}/layouts", json={"index": 1, "layout": created[0]["layout"]})
    assert (r.status_code, r.json()["detail"]) == (400, "Patched template layouts are invalid")

    r = server.post(f"{T}/generate-blocks", json={"template_id": template_id}, timeout=300)
    assert r.status_code == 200, r.text
    blocks = r.json()
    assert blocks["merged_components"]["components"] and blocks["theme"] is not None
    assert server.get(f"{T}/all", params={"default": "false"}).json()["total"] == 1


@pytest.mark.parametrize("body, message", [
    ({"template_id": "x"}, "Either index or indices is required"),
    ({"template_id": "x", "index": 0, "indices": [1]}, "Use either index or indices, not both"),
    ({"template_id": "x", "indices": []}, "At least one slide index is required"),
    ({"template_id": "x", "indices": list(range(11))}, "At most 10 slide layouts can be created at once"),
    ({"template_id": "x", "indices": [1, -1]}, "Slide indices must be non-negative"),
    ({"template_id": "x", "indices": [1, 1]}, "Slide indices must be unique"),
])
def test_layout_create_request_rules(server, body, message):
    r = server.post(f"{T}/layouts/create", json=body)
    assert r.status_code == 422 and r.json()["detail"][0]["msg"] == "Value error, " + message, r.text


def test_failures_and_retries(make_server, fake, decks, tmp_path):
    server = start(make_server, fake)
    preview = uploaded(server, decks["deck"])

    # More slide images than slides: the job fails with the intake's answer, and no template is made.
    r = create_async(server, {**preview, "slide_image_urls": preview["slide_image_urls"] + preview["slide_image_urls"][:1]})
    failed, _ = poll(server, r.json()["id"])
    assert (failed["status"], failed["message"]) == ("error", "Template creation failed")
    assert failed["error"] == {"status_code": 400, "detail": "Exactly one slide image is required for each slide layout"}
    assert template_rows(server) == []
    template_id = failed["data"]["template_v2_id"]

    # A retry of a failed task keeps its template id and counts its attempt; it fails again.
    r = server.post(f"{T}/async/{failed['id']}/retry")
    assert r.status_code == 202, r.text
    assert (r.json()["message"], r.json()["error"]) == ("Queued for template creation retry", None)
    assert (r.json()["data"]["attempt"], r.json()["data"]["template_v2_id"]) == (2, template_id)
    again, _ = poll(server, failed["id"])
    assert again["status"] == "error" and again["data"]["attempt"] == 2

    # Fewer images than slides: the extra slides are dropped; the task completes with two.
    clustering_answer(fake, [[0]])
    fake.configure(latency_ms=150)
    r = create_async(server, {**preview, "slide_image_urls": preview["slide_image_urls"][:2]})
    task_id = r.json()["id"]
    r = server.post(f"{T}/async/{task_id}/retry")
    assert (r.status_code, r.json()["detail"]) == (409, "Only failed template creation tasks can be retried")
    done, _ = poll(server, task_id)
    fake.configure(latency_ms=0)
    assert done["status"] == "completed" and len(done["data"]["slide_layout_statuses"]) == 2
    r = server.post(f"{T}/async/{task_id}/retry")
    assert (r.status_code, r.json()["detail"]) == (409, "Only failed template creation tasks can be retried")

    # A task of another type, an unknown task.
    with db(server) as c:
        c.execute("INSERT INTO async_tasks (id, type, status, created_at, updated_at) VALUES "
                  "('task-other', 'presentation.generate', 'error', '2026-01-01 00:00:00.000000', '2026-01-01 00:00:00.000000')")
    r = server.post(f"{T}/async/task-other/retry")
    assert (r.status_code, r.json()["detail"]) == (400, "Only template creation tasks can be retried")
    r = server.post(f"{T}/async/nope/retry")
    assert (r.status_code, r.json()["detail"]) == (404, "No async task found")

    # A retry after the uploaded deck was removed fails with the intake's 400, recorded in the task.
    deck_path = os.path.join(server.root, "app_data", preview["pptx_url"].split("/app_data/", 1)[1])
    os.remove(deck_path)
    r = server.post(f"{T}/async/{failed['id']}/retry")
    assert r.status_code == 202
    third, _ = poll(server, failed["id"])
    assert third["error"]["status_code"] == 400 and third["error"]["detail"].startswith("PPTX file not found.")
    assert third["data"]["attempt"] == 3
    r = create_async(server, preview)
    assert r.status_code == 400 and r.json()["detail"].startswith("PPTX file not found.")


def test_an_empty_slide_becomes_the_text_slots_its_layout_gives_it(make_server, fake, tmp_path):
    # A slide with nothing on it shows its layout's placeholders in the editor: the template
    # takes them as its places for words rather than failing on an empty slide.
    deck = template_decks.make_template_deck(str(tmp_path / "empty"), empty_slide=True)
    server = start(make_server, fake)
    clustering_answer(fake, [[0]])
    preview = uploaded(server, deck)
    assert len(preview["slide_image_urls"]) == 4
    done, _ = poll(server, create_async(server, preview).json()["id"])
    assert done["status"] == "completed", done
    template = server.get(f"{T}/{done['data']['template_v2_id']}").json()
    assert template["layout_count"] == 4
    empty = template["layouts"]["layouts"][3]
    assert {"text", "text-list"} & {e.get("type") for e in named_elements(empty).values()}, empty


def test_builtin_templates_refuse_every_change(server):
    builtin = server.get(f"{T}/all", params={"default": "true"}).json()["items"]
    assert builtin and all(i["is_default"] for i in builtin)
    tid = builtin[0]["id"]
    layout = server.get(f"{T}/{tid}").json()["layouts"]["layouts"][0]
    for method, path, body in [("PATCH", f"{T}/{tid}", {"name": "Mine"}),
                               ("PATCH", f"{T}/{tid}/layouts", {"index": 0, "layout": layout}),
                               ("DELETE", f"{T}/{tid}", None),
                               ("POST", f"{T}/layouts/create", {"template_id": tid, "index": 0}),
                               ("POST", f"{T}/generate-blocks", {"template_id": tid})]:
        r = server.request(method, path, json=body)
        assert (r.status_code, r.json()) == (403, {"detail": "Built-in templates are read-only"}), (method, path)
    theme = server.get(f"{T}/{tid}/theme").json()
    assert theme["template_id"] == tid and theme["theme"] is not None
    assert server.get(f"{T}/{tid}/theme").json() == theme


def test_metadata_update_and_delete(make_server, fake, decks):
    server = start(make_server, fake)
    preview = uploaded(server, decks["deck"])
    tid = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                      timeout=300).json()
    before = server.get(f"{T}/{tid}").json()
    r = server.request("PATCH", f"{T}/{tid}", json={})
    assert r.status_code == 200 and r.json() == before
    for body, status, detail in [({"id": "other"}, 400, "Template ID in path does not match request body ID"),
                                 ({"name": "  "}, 400, "Template name is required"),
                                 ({"merged_components": {"components": [{"id": 1}]}}, 400, "Template merged components are invalid"),
                                 ({"layouts": {"layouts": []}}, 400, "Template layouts are invalid")]:
        r = server.request("PATCH", f"{T}/{tid}", json=body)
        assert (r.status_code, r.json()["detail"]) == (status, detail)
    builtin = server.get(f"{T}/all", params={"default": "true"}).json()["items"][0]
    layouts = server.get(f"{T}/{builtin['id']}").json()["layouts"]
    r = server.request("PATCH", f"{T}/{tid}", json={"name": " Renamed ", "description": " ", "thumbnail": "/static/x.png",
                                                    "layouts": layouts, "icon_type": "Duo_Tone"})
    assert r.status_code == 422  # not one of the six weights
    r = server.request("PATCH", f"{T}/{tid}", json={"name": " Renamed ", "description": " ", "thumbnail": "/static/x.png",
                                                    "layouts": layouts, "icon_type": "thin", "layout_count": 99})
    assert r.status_code == 200, r.text
    got = r.json()
    assert (got["name"], got["description"], got["thumbnail"], got["layout_count"]) == ("Renamed", None, "/static/x.png",
                                                                                       len(layouts["layouts"]))
    r = server.request("PATCH", f"{T}/{tid}", json={"thumbnail": ""})
    assert r.json()["thumbnail"] == preview["slide_image_urls"][0]
    assert server.get(f"{T}/all", params={"page": 1, "page_size": 1, "default": "false"}).json()["total"] == 1
    r = server.request("PATCH", f"{T}/{tid}", json={"layouts": None})
    assert r.json()["layout_count"] == 0 and server.get(f"{T}/all", params={"default": "false"}).json()["total"] == 0
    assert server.get(f"{T}/all", params={"page": 0}).status_code == 422
    assert server.get(f"{T}/all", params={"page_size": 101}).status_code == 422

    assert server.request("DELETE", f"{T}/{tid}").status_code == 204
    assert server.get(f"{T}/{tid}").status_code == 404
    assert server.request("DELETE", f"{T}/{tid}").status_code == 404


def test_preview_links_follow_the_forwarded_origin_and_the_mcp_public_url(make_server, fake, decks):
    server = start(make_server, fake, QUORVALEN_PUBLIC_URL="https://public.example/")
    builtin = server.get(f"{T}/all", params={"default": "true"}).json()["items"][0]["id"]
    link = lambda **h: server.get(f"{T}/{builtin}", headers=h).json()["preview_url"]
    assert link(**{"X-Quorvalen-MCP-Request": "1"}) == f"https://public.example/template-preview?templateV2Id={builtin}"
    assert link(**{"x-forwarded-proto": "https, http", "x-forwarded-host": "edge.example, inner"}) == \
        f"https://edge.example/template-preview?templateV2Id={builtin}"
    assert link(**{"x-forwarded-proto": "ftp", "x-forwarded-host": "edge.example"}) == \
        f"http://edge.example/template-preview?templateV2Id={builtin}"
    # The host keeps its port, and a request without a Host header gets the address and port it
    # reached.
    assert link(Host="127.0.0.1:8123") == f"http://127.0.0.1:8123/template-preview?templateV2Id={builtin}"
    assert preview_link_without_host(server, f"{T}/{builtin}") == \
        f"http://127.0.0.1:{server.port}/template-preview?templateV2Id={builtin}"


def preview_link_without_host(server, path):
    import socket
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(f"GET {path} HTTP/1.0\r\nAccept: application/json\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    assert head.split(b" ")[1] == b"200", answer[:300]
    return json.loads(body)["preview_url"]


def test_other_users_templates_are_not_found(make_server, fake, decks):
    import auth_support as auth
    env = generation_env(fake)
    env.pop("DISABLE_AUTH")
    server = make_server(env=env)
    auth.setup_admin(server)
    owner_cookie, _ = auth.login(server)
    auth.insert_user(server, "other", "other password")
    other_cookie, _ = auth.login(server, "other", "other password")
    owner = {auth.COOKIE: owner_cookie}
    with open(decks["deck"], "rb") as f:
        r = server.post(f"{T}/fonts-upload-and-slides-preview", files={"pptx_file": ("d.pptx", f.read(), PPTX_TYPE)},
                        cookies=owner, timeout=300)
    preview = r.json()
    tid = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                      cookies=owner, timeout=300).json()
    other = {auth.COOKIE: other_cookie}
    for method, path, body in [("GET", f"{T}/{tid}", None), ("GET", f"{T}/{tid}/theme", None),
                               ("PATCH", f"{T}/{tid}", {"name": "x"}), ("DELETE", f"{T}/{tid}", None),
                               ("POST", f"{T}/generate-blocks", {"template_id": tid}),
                               ("POST", f"{T}/layouts/create", {"template_id": tid, "index": 0})]:
        r = server.request(method, path, json=body, cookies=other)
        assert (r.status_code, r.json()) == (404, {"detail": "Template not found"}), (method, path)
    # The other user cannot start from the owner's uploaded deck either.
    r = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                    cookies=other)
    assert r.status_code == 400 and r.json()["detail"].startswith("PPTX file not found.")
    assert server.get(f"{T}/{tid}", cookies=owner).status_code == 200


def test_bad_decks_are_refused_and_leave_nothing(make_server, fake, decks, tmp_path):
    server = start(make_server, fake)
    r = upload(server, __file__, "broken.pptx")
    assert (r.status_code, r.json()["detail"]) == (400, "The uploaded PowerPoint file is corrupted or unsupported.")
    bomb = tmp_path / "bomb.pptx"
    bomb.write_bytes(zip_bombs.honest_bomb())
    r = upload(server, str(bomb))
    assert r.status_code == 400 and r.json()["detail"].startswith("The uploaded PowerPoint file was refused: ")
    big = tmp_path / "big.pptx"
    with open(big, "wb") as f:
        f.truncate(100 * (1 << 20) + 1)
    r = upload(server, str(big))
    assert r.status_code == 413, r.text

    many = template_decks.repeat_slides(decks["deck"], 500, str(tmp_path / "many.pptx"))
    preview = uploaded(server, many)
    assert len(preview["slide_image_urls"]) == 50  # the intake keeps the first 50 slides
    tid = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                      timeout=300).json()
    with db(server) as c:
        (raw,) = c.execute("SELECT raw_layouts FROM template_v2 WHERE id = ?", (tid,)).fetchone()
    assert len(json.loads(raw)["layouts"]) == 50
    assert server.get(f"{T}/all", params={"default": "false"}).json()["total"] == 0


def b64(data):
    return base64.b64encode(data).decode()


def test_mcp_upload_decodes_under_the_size_rules(make_server, fake, decks):
    server = start(make_server, fake)
    with open(decks["deck"], "rb") as f:
        deck = f.read()
    r = server.post(f"{T}/mcp-upload", json={"pptx": {"filename": "DECK.PPTX", "content_base64": b64(deck)}}, timeout=300)
    assert r.status_code == 200, r.text
    body = r.json()
    assert list(body) == ["pptx_url", "slide_image_urls", "fonts"] and len(body["slide_image_urls"]) == 3
    assert server.post(f"{T}/init", json={"pptx_url": body["pptx_url"], "slide_image_urls": body["slide_image_urls"]},
                       timeout=300).status_code == 201

    cases = [
        ({"pptx": {"filename": "deck.ppt", "content_base64": b64(deck)}}, 400, "The template file must be a PPTX"),
        ({"pptx": {"filename": "deck.pptx", "content_base64": b64(deck)[:76] + "\n" + b64(deck)[76:]}}, 400,
         "Invalid base64 content for 'deck.pptx'"),
        # One character past a whole group: bad padding, whatever the deck's size.
        ({"pptx": {"filename": "deck.pptx", "content_base64": b64(deck) + "A"}},
         400, "Invalid base64 content for 'deck.pptx'"),
        ({"pptx": {"filename": "deck.pptx", "content_base64": b64(deck)},
          "fonts": [{"filename": "big.ttf", "content_base64": b64(bytes(10485761))}]}, 413,
         "'big.ttf' exceeds the allowed upload size"),
    ]
    for body, status, detail in cases:
        r = server.post(f"{T}/mcp-upload", json=body)
        assert (r.status_code, r.json()["detail"]) == (status, detail)
    fonts = [{"filename": f"f{i}.ttf", "content_base64": "AAAA"} for i in range(33)]
    r = server.post(f"{T}/mcp-upload", json={"pptx": {"filename": "deck.pptx", "content_base64": "AAAA"}, "fonts": fonts})
    assert r.status_code == 422 and r.json()["detail"][0]["loc"] == ["body", "fonts"]


PROMPTED = {"id": "pricing_three_tiers", "description": "Three pricing tiers side by side with a heading.",
            "components": [{"id": "tiers", "description": "Three columns that compare plans.", "position": {"x": 80, "y": 80},
                            "elements": [
                                {"type": "text", "position": {"x": 0, "y": 0}, "size": {"width": 600, "height": 80},
                                 "runs": [{"text": "Plans"}], "decorative": False, "name": "heading",
                                 "max_length": 30, "min_length": 1},
                                {"type": "image", "position": {"x": 0, "y": 100}, "size": {"width": 300, "height": 200},
                                 "decorative": False, "name": "hero", "data": "https://example.com/a.png", "fit": "contain",
                                 "is_icon": False},
                                {"type": "image", "position": {"x": 400, "y": 100}, "size": {"width": 40, "height": 40},
                                 "decorative": False, "name": "tier_icon", "data": "/static/icons/bold/star.svg",
                                 "is_icon": True, "fit": "contain"},
                                {"type": "image", "position": {"x": 500, "y": 100}, "size": {"width": 40, "height": 40},
                                 "decorative": True, "name": "logo", "data": "/static/logo.png", "is_icon": False}]}]}


def test_prompted_layout_draft(server):
    # The default server has no model configured: the route's own checks answer first.
    builtin = server.get(f"{T}/all", params={"default": "true"}).json()["items"][0]["id"]
    for body, message in [({"template_id": builtin, "prompt": "   "}, "Value error, Prompt cannot be empty"),
                          ({"template_id": " ", "prompt": "x"}, "Value error, Template ID cannot be empty"),
                          ({"template_id": builtin, "prompt": "x", "extra": 1}, "Extra inputs are not permitted"),
                          ({"template_id": builtin, "prompt": "x" * 8001}, None)]:
        r = server.post(f"{T}/layouts/generate", json=body)
        assert r.status_code == 422, r.text
        if message:
            assert r.json()["detail"][0]["msg"] == message
    r = server.post(f"{T}/layouts/generate", json={"id": str(uuid.uuid4()), "prompt": "pricing"})
    assert (r.status_code, r.json()["detail"]) == (404, "Template not found")


def test_prompted_layout_is_repaired_and_placeholders_set(make_server, fake):
    server = start(make_server, fake)
    builtin = server.get(f"{T}/all", params={"default": "true"}).json()["items"][0]["id"]
    existing = server.get(f"{T}/{builtin}").json()["layouts"]["layouts"][0]["id"]
    match = {"schema_name": "PromptedTemplateLayoutResponse"}
    fake.script({"kind": "json", "json": {**PROMPTED, "id": "Pricing"}, "match": match},
                {"kind": "json", "json": {**PROMPTED, "id": existing}, "match": match},
                {"kind": "json", "json": PROMPTED, "match": match})
    r = server.post(f"{T}/layouts/generate", json={"template_id": builtin, "prompt": "A pricing slide with three tiers"},
                    timeout=120)
    assert r.status_code == 200, r.text
    body = r.json()
    assert body["response"] == "Created the pricing three tiers template layout."
    images = {e["name"]: e for e in body["layout"]["components"][0]["elements"] if e["type"] == "image"}
    assert (images["hero"]["data"], images["hero"]["fit"]) == ("/static/images/replaceable_template_image.png", "cover")
    assert (images["tier_icon"]["data"], images["tier_icon"]["fit"]) == ("/static/icons/placeholder.svg", "contain")
    assert images["logo"]["data"] == "/static/logo.png"
    calls = [c for c in fake.requests() if c["schema_name"] == "PromptedTemplateLayoutResponse"]
    assert len(calls) == 3
    repairs = json.dumps(calls[1]["body"]["messages"]) + json.dumps(calls[2]["body"]["messages"])
    assert "layout.id must be snake_case and begin with a lowercase letter" in repairs
    assert f"layout.id '{existing}' already exists; create a unique layout id" in repairs


def test_template_jobs_beyond_the_limits_wait_in_order_or_are_refused(make_server, fake, decks):
    server = start(make_server, fake, TEMPLATE_JOBS_MAX_CONCURRENT="1")
    clustering_answer(fake, [[0]])
    preview = uploaded(server, decks["deck"])
    fake.configure(latency_ms=300)
    first = create_async(server, preview).json()["id"]
    second = create_async(server, preview).json()["id"]
    poll(server, first, until=("pending",))
    deadline = time.time() + 120
    while server.get(TASK_STATUS + first).json()["message"] == "Queued for template creation" and time.time() < deadline:
        time.sleep(0.05)
    # While the first runs, the second waits in the queue and a synchronous job is refused.
    assert server.get(TASK_STATUS + second).json()["message"] == "Queued for template creation"
    tid = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                      timeout=300).json()
    r = server.post(f"{T}/layouts/create", json={"template_id": tid, "index": 0})
    assert r.status_code == 429 and r.headers.get("Retry-After")
    fake.configure(latency_ms=0)
    done_first, _ = poll(server, first)
    done_second, _ = poll(server, second)
    assert done_first["status"] == done_second["status"] == "completed"
    assert done_first["updated_at"] <= done_second["updated_at"]


def template_package(folder, name, *args):
    """A template file made the way ordinary template files are: the words in the slide master's
    and layout's placeholders, slides holding only a picture and the slide number, a master band
    filled with a pattern and one with a picture, a 4:3 slide size (see the runner's
    test/support/template_package.mjs)."""
    from conftest import REPO
    path = os.path.join(folder, name)
    subprocess.run(["node", os.path.join(REPO, "runners", "export", "test", "support", "write_template_package.mjs"),
                    path, *args], check=True)
    return path


def png_size_and_pixel(path, x, y):
    """(width, height) of a PNG and its (r, g, b) at x, y, read with poppler's neighbour pdftoppm
    left out: the file is decoded here (8-bit RGB or RGBA, the renderer's kinds)."""
    with open(path, "rb") as f:
        data = f.read()
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and kind in (2, 6), (depth, kind)
    chunks, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        if data[at + 4:at + 8] == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    bpp = 3 if kind == 2 else 4
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for r in range(height):
        line = raw[r * (stride + 1):(r + 1) * (stride + 1)]
        ftype, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                cur[i] = (cur[i] + a) & 255
            elif ftype == 2:
                cur[i] = (cur[i] + b) & 255
            elif ftype == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(cur)
        prev = cur
        if r == y:
            break
    pixel = rows[y][x * bpp:x * bpp + 3]
    return (width, height), tuple(pixel)


def test_a_template_whose_words_live_in_its_layouts_makes_decks_that_carry_the_outline(make_server, fake, tmp_path):
    server = start_with_export(make_server, fake)
    deck = template_package(str(tmp_path), "Focus-like.pptx")
    preview = uploaded(server, deck)
    assert len(preview["slide_image_urls"]) == 2
    # The previews show the 16:9 stage the decks are drawn on, the 4:3 slide centred in it, its
    # pattern-filled band drawn (a light grid of green on white reads as a pale green).
    image = os.path.join(server.root, "app_data", preview["slide_image_urls"][0].split("/app_data/", 1)[1])
    (size, band) = png_size_and_pixel(image, 640, 700)
    assert size == (1280, 720)
    r, g, b = band
    assert g > r and g > b and r > 0x2e, band

    # No model answer passes its checks: every slide keeps its layout as drawn, and the job says so.
    clustering_answer(fake, [[0]])
    done, _ = poll(server, create_async(server, preview).json()["id"])
    assert done["status"] == "completed", done
    assert done["message"].startswith("Template creation completed with warnings: "), done["message"]
    warnings = done["data"]["warnings"]
    assert any("fitted into the 16:9 deck stage" in w for w in warnings), warnings
    assert any(w.startswith("slide 1: ") for w in warnings) and any(w.startswith("slide 2: ") for w in warnings), warnings
    template = server.get(f"{T}/{done['data']['template_v2_id']}").json()
    layouts = template["layouts"]["layouts"]
    for layout in layouts:
        kinds = {e.get("type") for e in named_elements(layout).values()}
        assert {"text", "text-list"} & kinds, layout

    # A deck generated from it carries the outline's words on every slide, in the PDF too.
    fake.script({"kind": "json", "json": {"slides": [0, 1]},
                 "match": {"contains": "Select layout index for each of the 2 slides"}},
                {"kind": "schema", "longest": True, "times": 0,
                 "match": {"contains": "You need to generate structured content json based on the schema."}})
    r = server.post("/api/v1/ppt/presentation/generate",
                    json={"content": "Beekeeping for beginners", "n_slides": 2, "template": template["id"],
                          "export_as": "pdf"}, timeout=300)
    assert r.status_code == 200, r.text
    generated = r.json()
    stored = server.get(f"/api/v1/ppt/presentation/{generated['presentation_id']}").json()
    for slide in stored["slides"]:
        assert slide["content"], slide
        # The slots take as much as their boxes hold, not the length of their sample words; the
        # slide number stays the master's, no field for words.
        texts = [v for v in json.dumps(slide["content"]).split('"') if len(v) >= 30]
        assert texts, slide["content"]
        assert not any(k.lower().startswith("slide_number") for k in slide["content"]), slide["content"]
    pages = subprocess.run(["pdftotext", "-layout", generated["path"], "-"], capture_output=True, text=True,
                           check=True).stdout.split("\f")
    assert all(len(re.findall(r"[A-Za-z]{3,}", page)) >= 3 for page in pages[:2]), pages
    info = subprocess.run(["pdfinfo", generated["path"]], capture_output=True, text=True, check=True).stdout
    assert "960 x 540 pts" in info, info


def test_a_template_with_no_place_for_text_is_refused_with_a_message_that_says_so(make_server, fake, tmp_path):
    server = start(make_server, fake)
    deck = template_package(str(tmp_path), "pictures-only.pptx", "--no-text-slots")
    preview = uploaded(server, deck)
    r = server.post(f"{T}/init", json={"pptx_url": preview["pptx_url"], "slide_image_urls": preview["slide_image_urls"]},
                    timeout=300)
    assert r.status_code == 400 and r.json()["detail"].startswith("The template has no place for text"), r.text
    failed, _ = poll(server, create_async(server, preview).json()["id"])
    assert failed["status"] == "error" and failed["error"]["status_code"] == 400, failed
    assert "text placeholder" in failed["error"]["detail"]
    assert template_rows(server) == []
