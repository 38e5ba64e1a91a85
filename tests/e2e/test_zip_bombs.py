"""Uploaded ZIP packages that unpack to far more than they weigh are refused at once, with a
clear answer, and without the server's memory growing with what they claim to hold."""
import time

import pytest

import zip_bombs

CHECK = "/api/v1/ppt/fonts/check"
REFUSED = "The uploaded PowerPoint file was refused: "
TOO_LARGE = REFUSED + "an entry unpacks to more than 268435456 bytes."
MiB = 1 << 20


def resident_peak_bytes(server):
    with open(f"/proc/{server.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM in /proc status")


def sanitized(server):
    with open(f"/proc/{server.proc.pid}/maps") as f:
        return "libasan" in f.read()


def post_deck(server, data, name="deck.pptx"):
    files = {"pptx_file": (name, data, "application/vnd.openxmlformats-officedocument.presentationml.presentation")}
    started = time.monotonic()
    r = server.post(CHECK, files=files)
    return r, time.monotonic() - started


@pytest.fixture
def server(shared_server):
    # Refused packages leave nothing behind: the tests share one server.
    return shared_server


@pytest.fixture(scope="module")
def bombs():
    return {
        "honest": zip_bombs.honest_bomb(),
        "nested in a document": zip_bombs.nested_bomb(),
        "lying directory": zip_bombs.lying_bomb(),
    }


def test_zip_bombs_are_refused_at_once_in_little_memory(server, bombs):
    expected = {
        "honest": TOO_LARGE,
        "nested in a document": TOO_LARGE,
        "lying directory": REFUSED + "an entry holds more data than the archive directory declares.",
    }
    # The same deck without the bomb is answered normally, so the refusals are the bombs' own.
    r, _ = post_deck(server, zip_bombs.package(zip_bombs.deck_parts()))
    assert r.status_code == 200, r.text
    assert [f["name"] for f in r.json()["available_fonts"] + r.json()["unavailable_fonts"]] == ["Lato Regular"]

    before = resident_peak_bytes(server)
    for kind, data in bombs.items():
        assert 1.9 * MiB < len(data) < 2.1 * MiB, kind
        r, _ = post_deck(server, data)
        assert (r.status_code, r.json()) == (400, {"detail": expected[kind]}), kind
    # The peak resident memory of the server's whole life, start-up included: the bombs add
    # little more than the uploads' own buffers to it, so nothing was unpacked (the refusal's
    # time is measured in bench/zip). Without sanitizers (whose shadow memory
    # alone passes 200 MB) the whole server stays under 100 MB.
    peak = resident_peak_bytes(server)
    assert peak - before < 32 * MiB, (before, peak)
    if not sanitized(server):
        assert peak < 100 * MiB


@pytest.mark.parametrize("name", ["../escape.xml", "ppt/../../escape.xml", "/etc/escape.xml",
                                  "ppt\\slides\\slide2.xml", "C:/escape.xml"])
def test_entry_names_that_leave_the_package_are_refused(server, name):
    r, _ = post_deck(server, zip_bombs.deck_with_entry_named(name))
    assert (r.status_code, r.json()) == (400, {"detail": REFUSED + "an entry name leaves the package."})


def test_limits_follow_the_settings(make_server):
    # An operator who accepts larger, highly compressed parts lets the honest bomb's 2 GiB entry
    # past the entry and ratio limits; the package limit of 1 GiB still refuses it before
    # anything is unpacked.
    server = make_server(env={"DISABLE_AUTH": "true", "ZIP_MAX_ENTRY_BYTES": str(4 << 30),
                              "ZIP_MAX_COMPRESSION_RATIO": "0"})
    r, _ = post_deck(server, zip_bombs.honest_bomb())
    assert (r.status_code, r.json()) == (400, {"detail": REFUSED + "the entries unpack to more than 1073741824 bytes in all."})
