"""The layout check's fit rule for decks made by a test: the export runner draws the slides in
Chromium ("json-to-images") and measures every text box it draws, as it does for the layout check
of the built-in templates (tests/unit/layout_check); a text that needs more than one pixel beyond
its box, down or sideways, does not fit.

QV_LAYOUT_PREVIEW_DIR, when set, receives the slide pictures, to be looked at."""
import base64
import json
import mimetypes
import os
import shutil
import subprocess
import tempfile
import urllib.parse

REPO = os.environ.get("QV_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUNNER = os.path.join(REPO, "runners", "export", "runner.mjs")
SLACK_PX = 1


def _inline_images(value, app_data):
    """A copy in which images the server serves from the tree's static/ folder or its app-data
    folder are data URIs, so the page (which may read nothing but its own folder) draws them as
    users see them."""
    if isinstance(value, list):
        return [_inline_images(v, app_data) for v in value]
    if not isinstance(value, dict):
        return value
    out = {k: _inline_images(v, app_data) for k, v in value.items()}
    data = out.get("data")
    if out.get("type") != "image" or not isinstance(data, str):
        return out
    path = urllib.parse.urlsplit(data).path if data.startswith("http://127.0.0.1:") else data
    file = None
    if path.startswith("/static/"):
        file = os.path.join(REPO, path.lstrip("/"))
    elif path.startswith("/app_data/") and app_data:
        file = os.path.join(app_data, path[len("/app_data/"):])
    if file and os.path.isfile(file):
        kind = mimetypes.guess_type(file)[0] or "application/octet-stream"
        with open(file, "rb") as f:
            out["data"] = f"data:{kind};base64,{base64.b64encode(f.read()).decode()}"
    return out


def _local_fonts(fonts):
    """The deck's fonts that the tree serves (/vendor/fonts/...), as the files themselves."""
    out = {}
    for name, url in (fonts or {}).items():
        if isinstance(url, str) and url.startswith("/vendor/fonts/"):
            file = os.path.join(REPO, "public", url.lstrip("/"))
            if os.path.isfile(file):
                out[name] = file
    return out


def measure(slides, fonts=None, app_data=None, width=1280, height=720):
    """Draws the slide trees (their images read from the tree and from `app_data`, the server's
    data folder); the runner's answer: text_boxes, text_overflow, warnings."""
    work = tempfile.mkdtemp(prefix="qv-layout-check-")
    try:
        task = {"type": "json-to-images", "jsons": [_inline_images(s, app_data) for s in slides],
                "width": width, "height": height}
        local = _local_fonts(fonts)
        if local:
            task["fonts"] = local
        task_file = os.path.join(work, "task.json")
        with open(task_file, "w", encoding="utf-8") as f:
            json.dump(task, f)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work,
               "TEMP_DIRECTORY": os.path.join(work, "tmp"), "APP_DATA_DIRECTORY": os.path.join(work, "data")}
        done = subprocess.run(["node", RUNNER, task_file], env=env, cwd=os.path.dirname(RUNNER),
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, f"the export runner failed: {done.stderr}"
        with open(os.path.join(work, "export_task.response.json"), encoding="utf-8") as f:
            response = json.load(f)
        previews = os.environ.get("QV_LAYOUT_PREVIEW_DIR")
        if previews:
            os.makedirs(previews, exist_ok=True)
            for i, picture in enumerate(response["file_paths"]):
                shutil.copyfile(picture, os.path.join(previews, f"slide-{i + 1}.png"))
        return response
    finally:
        shutil.rmtree(work, ignore_errors=True)


def texts_that_do_not_fit(slides, fonts=None, app_data=None):
    """Every measured text box whose text needs more room than its box has, as readable lines,
    and every box measured."""
    boxes = measure(slides, fonts, app_data)["text_boxes"]
    misfits = []
    for b in boxes:
        need, room = b["content"], b["box"]
        if need["height"] > room["height"] + SLACK_PX or need["width"] > room["width"] + SLACK_PX:
            misfits.append(f"slide {b['slide'] + 1} {b['path']}: needs {need['width']:.0f}x{need['height']:.0f} "
                           f"in {room['width']:.0f}x{room['height']:.0f} ({b['characters']} characters)")
    return misfits, boxes
