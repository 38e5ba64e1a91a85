"""A deck deleted while it is being exported: the export answers what any request after the
delete gets (404 "Presentation not found"), not a failure of the export runner, and the server
goes on exporting other decks."""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from image_sources import ImageSources, picture  # noqa: E402

BASE = "/api/v1/ppt/presentation"


def deck_with_outside_picture(server, url):
    deck = server.post(BASE + "/create/blank").json()
    slide = dict(deck["slides"][0])
    slide["ui"] = {"id": "picture", "components": [{"id": "c", "position": {"x": 0, "y": 0}, "elements": [
        {"type": "image", "position": {"x": 100, "y": 100}, "size": {"width": 400, "height": 300}, "data": url,
         "fit": "fill", "decorative": False, "name": "photo", "is_icon": False}]}]}
    r = server.request("PATCH", BASE + "/slide_update", json={"slide": slide})
    assert r.status_code == 200, r.text
    return deck["id"]


def test_a_deck_deleted_during_its_export_answers_not_found(make_server):
    server = make_server(env={"DISABLE_AUTH": "true", "IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES": "true"})
    sources = ImageSources()
    try:
        sources.set_answer("GET", "/photo.png", 200, picture(size=(40, 30)), "image/png")
        # The server fetches the deck's outside picture before the runner reads the deck: the
        # deck is deleted while that fetch waits.
        sources.delay = 3.0
        for export_as in ("pdf", "pptx"):
            deck = deck_with_outside_picture(server, f"{sources.base}/photo.png?{export_as}")
            deleted = {}

            def delete_when_fetching():
                deadline = time.time() + 60
                while time.time() < deadline and not any(export_as in q["path"] for q in sources.requests):
                    time.sleep(0.02)
                deleted["status"] = server.request("DELETE", f"{BASE}/{deck}").status_code

            deleter = threading.Thread(target=delete_when_fetching)
            deleter.start()
            r = server.post(f"{BASE}/{deck}/export", json={"export_as": export_as}, timeout=300)
            deleter.join()
            assert deleted == {"status": 204}
            assert (r.status_code, r.json()) == (404, {"detail": "Presentation not found"}), export_as

        sources.delay = 0.0
        kept = deck_with_outside_picture(server, f"{sources.base}/photo.png?kept")
        r = server.post(f"{BASE}/{kept}/export", json={"export_as": "pdf"}, timeout=300)
        assert r.status_code == 200, r.text
        assert os.path.getsize(r.json()["path"]) > 0
    finally:
        sources.close()
