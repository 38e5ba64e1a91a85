"""The long-lived export runner and its browser go with the server. After a PDF export has
started the runner and its Chromium (browser, zygotes, renderers, the spare context kept ready
for the next export), stopping the server, or killing it outright, leaves none of them alive."""
import os
import signal
import time

import pytest

from generation_support import FakeModelServer, generation_env

GENERATE = "/api/v1/ppt/presentation/generate"


@pytest.fixture
def fake():
    with FakeModelServer() as f:
        yield f


def living_children():
    """parent pid -> child pids, for every process that is not a zombie."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                line = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold blanks, so read after its closing bracket.
        rest = line[line.rfind(")") + 2:].split()
        if rest[0] != "Z":
            found.setdefault(int(rest[1]), []).append(int(name))
    return found


def descendants(pid):
    kids, out, todo = living_children(), [], [pid]
    while todo:
        p = todo.pop()
        out.extend(kids.get(p, []))
        todo.extend(kids.get(p, []))
    return out


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            line = f.read()
    except OSError:
        return False
    return line[line.rfind(")") + 2:].split()[0] != "Z"


def command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


@pytest.mark.parametrize("stop", ["terminate", "kill"])
def test_no_runner_or_browser_outlives_the_server(make_server, fake, stop):
    server = make_server(env=generation_env(fake))
    r = server.post(GENERATE, json={"content": "Tides", "n_slides": 2, "export_as": "pdf"}, timeout=300)
    assert r.status_code == 200, r.text
    tree = descendants(server.proc.pid)
    assert any("runner.mjs" in command(p) for p in tree), [command(p) for p in tree]
    assert any("chrom" in command(p) for p in tree), [command(p) for p in tree]
    if stop == "terminate":
        server.proc.send_signal(signal.SIGTERM)
    else:
        # No shutdown of its own: the runner learns of it only from its closed input.
        server.proc.kill()
    server.proc.wait(timeout=60)
    deadline = time.time() + 20
    while time.time() < deadline and any(alive(p) for p in tree):
        time.sleep(0.1)
    assert [command(p) for p in tree if alive(p)] == []
