"""Long work (exports held by a silent picture server, generations held by a model that never
answers, a flood of wrong passwords) never takes the capacity that other users' short requests
need; a stop lets the work in flight finish, ends open event streams with an error event and
says so in the log."""
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
import uuid
import zipfile

import pytest
import requests

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fakes"))

from auth_support import COOKIE, db, insert_user, login, setup_admin, user_id_of  # noqa: E402
from chat_support import CHAT, insert_template_deck  # noqa: E402
from conftest import BINARY, free_port  # noqa: E402
from generation_support import FakeModelServer  # noqa: E402
from image_sources import ImageSources, picture  # noqa: E402
from test_export_pictures import image_element, insert_picture_deck  # noqa: E402

DECKS = "/api/v1/ppt/presentation"
GENERATE = DECKS + "/generate"


def model_env(fake, **extra):
    # Keys locked: the settings stay what the launcher gave.
    return {**fake.server_env(), "CAN_CHANGE_KEYS": "false", "DISABLE_IMAGE_GENERATION": "true", **extra}


def in_background(call):
    """Runs call() on a daemon thread; what it answered (or raised) lands in the returned list."""
    out = []

    def run():
        try:
            out.append(call())
        except Exception as e:  # noqa: BLE001 - the server may be ended under the call
            out.append(e)

    threading.Thread(target=run, daemon=True).start()
    return out


def wait_for(condition, timeout=60, what="condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def timed(call):
    started = time.monotonic()
    r = call()
    return r, time.monotonic() - started


@pytest.fixture
def pictures():
    fake = ImageSources()
    yield fake
    fake.close()


@pytest.fixture
def silent_model():
    with FakeModelServer(latency_ms=600_000) as fake:  # takes every call and never answers in time
        yield fake


def test_a_silent_picture_server_costs_an_export_one_wait_within_its_budget(make_server, pictures):
    s = make_server(env={"IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES": "true", "PICTURE_DOWNLOAD_BUDGET_SECONDS": "4"})
    setup_admin(s)
    cookies = {COOKIE: login(s)[0]}
    silent = [f"/silent-{i}.png" for i in range(12)]
    for path in silent:
        pictures.misbehaviours[path] = "hang"
    # One picture on another server that answers: fetched within the same budget, and drawn.
    other = ImageSources()
    try:
        other.set_answer("GET", "/red.png", 200, picture("PNG", (64, 48), (220, 30, 40)), "image/png")
        elements = [image_element(other.base + "/red.png", 440, 0, "red")]
        elements += [image_element(pictures.base + p, 0, 0, f"p{i}") for i, p in enumerate(silent)]
        deck = insert_picture_deck(s, user_id_of(s, "admin"), [elements])
        r, took = timed(lambda: s.post(f"{DECKS}/{deck}/export", json={"export_as": "pdf"}, cookies=cookies, timeout=300))
        assert r.status_code == 200, r.text
        # Twelve silent pictures four at a time would take 3 x 15 s without the shared budget.
        assert took < 25, took
        # The first time-out marks the server silent: it is not asked for the pictures after it.
        assert len(pictures.paths("GET")) <= 4, pictures.paths("GET")
        assert other.paths("GET") == ["/red.png"]
        assert "time budget" in s.output() or "time out" in s.output(), s.output()[-3000:]
    finally:
        other.close()


def test_held_exports_and_generations_leave_other_users_answered(make_server, pictures, silent_model):
    s = make_server(env=model_env(silent_model, IMAGE_DOWNLOAD_ALLOW_PRIVATE_ADDRESSES="true"))
    setup_admin(s)
    busy = {COOKIE: login(s)[0]}
    insert_user(s, "bob", "bob's password")
    bob = {COOKIE: login(s, "bob", "bob's password")[0]}
    r = s.post(DECKS + "/create/blank", cookies=bob)
    assert r.status_code == 201, r.text
    bobs_deck = r.json()["id"]
    # A sign-in costs a password hash, whose time depends on the machine and its load: measured
    # before the long work starts, it sets the sign-in's bound (1 s, or four times that).
    sign_in_bound = max(1.0, 4 * statistics.median(timed(lambda: login(s, "bob", "bob's password"))[1] for _ in range(5)))

    # 40 exports of decks with four pictures each on a server that accepts and never answers,
    # and 16 synchronous generations whose model never answers, all of one user.
    owner = user_id_of(s, "admin")
    for i in range(4):
        pictures.misbehaviours[f"/hang-{i}.png"] = "hang"
    held = []
    for n in range(40):
        deck = insert_picture_deck(s, owner, [[image_element(f"{pictures.base}/hang-{i}.png?deck={n}", 300 * i, 0, str(i))
                                               for i in range(4)]])
        held.append(in_background(lambda d=deck: requests.post(f"{s.base}{DECKS}/{d}/export", json={"export_as": "pdf"},
                                                               cookies=busy, timeout=600)))
    for n in range(16):
        held.append(in_background(lambda: requests.post(s.base + GENERATE, cookies=busy, timeout=600,
                                                        json={"content": "Tides", "n_slides": 2, "export_as": "pptx"})))
    wait_for(lambda: len(pictures.requests) >= 4, what="the first export's picture fetches")
    wait_for(lambda: len(silent_model.requests()) >= 1, what="the first generation's model call")
    time.sleep(1)  # the rest are queued by now

    slowest = {}
    for _ in range(50):
        for name, call in (
                ("login", lambda: s.post("/api/v1/auth/login", json={"username": "bob", "password": "bob's password"},
                                         timeout=30)),
                ("list", lambda: s.get(DECKS + "/all", cookies=bob, timeout=30)),
                ("deck", lambda: s.get(f"{DECKS}/{bobs_deck}", cookies=bob, timeout=30)),
                ("blank", lambda: s.post(DECKS + "/create/blank", cookies=bob, timeout=30))):
            r, took = timed(call)
            assert r.status_code in (200, 201), (name, r.status_code, r.text)
            slowest[name] = max(slowest.get(name, 0), took)
    assert slowest.pop("login") < sign_in_bound, (sign_in_bound, slowest)
    assert all(took < 1 for took in slowest.values()), slowest

    # A second signal ends the process at once, whatever is still in flight.
    s.proc.send_signal(signal.SIGTERM)
    wait_for(lambda: "Stopping: draining" in s.output(), timeout=30, what="the drain's log line")
    s.proc.send_signal(signal.SIGTERM)
    assert s.wait_exit(timeout=15) != 0
    assert "Second stop signal" in s.output()


FLOOD = r"""
import http.client, json, sys, threading
port, total, connections = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
statuses, lock = [], threading.Lock()
def run(count):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    for _ in range(count):
        c.request("POST", "/api/v1/auth/login", json.dumps({"username": "owner", "password": "not the password"}),
                  {"Content-Type": "application/json"})
        r = c.getresponse()
        r.read()
        with lock:
            statuses.append(r.status)
        if r.getheader("connection", "").lower() == "close":
            c.close()
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
threads = [threading.Thread(target=run, args=(total // connections + (i < total % connections),)) for i in range(connections)]
for t in threads: t.start()
for t in threads: t.join()
print(json.dumps(statuses))
"""


def sign_in_from(server, address, username, password):
    """A sign-in whose connection comes from another loopback address (another client)."""
    import http.client
    import json
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30, source_address=(address, 0))
    c.request("POST", "/api/v1/auth/login", json.dumps({"username": username, "password": password}),
              {"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status, r.getheader("retry-after")


def test_a_wrong_password_flood_neither_slows_signed_in_users_nor_locks_out_the_owner(make_server):
    s = make_server(env={"LOGIN_THROTTLE_MAX_SECONDS": "4"})
    setup_admin(s)
    admin = {COOKIE: login(s)[0]}
    insert_user(s, "owner", "the owner's password")

    flood = subprocess.Popen([sys.executable, "-c", FLOOD, str(s.port), "600", "64"], stdout=subprocess.PIPE, text=True)
    times = []
    session = requests.Session()
    while flood.poll() is None:
        r, took = timed(lambda: session.get(s.base + DECKS + "/all", cookies=admin, timeout=30))
        assert r.status_code == 200, r.text
        times.append(took)
    statuses = __import__("json").loads(flood.stdout.read())
    assert len(statuses) == 600 and set(statuses) <= {401, 429}, set(statuses)
    # Most guesses were answered without a hash; the signed-in user did not notice the rest.
    assert statuses.count(401) < 60, statuses.count(401)
    assert times and statuses.count(429) > 0
    assert statistics.median(times) < 0.05, statistics.median(times)

    # The owner, from another address, signs in at once; at the flooded address, once the wait
    # that address was told is over.
    assert sign_in_from(s, "127.0.0.2", "owner", "the owner's password")[0] == 200
    status, retry_after = sign_in_from(s, "127.0.0.1", "owner", "the owner's password")
    if status == 429:
        assert 1 <= int(retry_after) <= 4, retry_after
        time.sleep(int(retry_after))
        status, _ = sign_in_from(s, "127.0.0.1", "owner", "the owner's password")
    assert status == 200


def test_two_cores_answer_thirty_two_exports_sent_at_once(make_server):
    # The runner reads each deck back from the server while 32 exports wait for it; none of
    # them may take the capacity those reads need.
    port = free_port()
    s = make_server(env={"DISABLE_AUTH": "true", "EXPORTS_PER_USER": "32"}, args=["-c", "0,1", BINARY, "--port", str(port)],
                    program="taskset", start=False)
    s.port, s.base = port, f"http://127.0.0.1:{port}"
    s.start()
    decks = []
    for i in range(32):
        r = s.post(DECKS + "/create/blank")
        assert r.status_code == 201, r.text
        decks.append(r.json()["id"])
    # Titles of their own: exports of one file name take turns, which is not what is tested here.
    with db(s) as c:
        for i, deck in enumerate(decks):
            c.execute("UPDATE presentations SET title = ? WHERE id = ?", (f"Deck {i}", uuid.UUID(deck).hex))
    answers = [in_background(lambda d=d: requests.post(f"{s.base}{DECKS}/{d}/export", json={"export_as": "pdf"},
                                                       timeout=600)) for d in decks]
    wait_for(lambda: all(answers), timeout=600, what="every export's answer")
    assert [a[0].status_code if isinstance(a[0], requests.Response) else repr(a[0]) for a in answers] == [200] * 32
    assert all(os.path.isfile(a[0].json()["path"]) for a in answers)


def test_a_stop_lets_a_generation_finish_and_ends_a_chat_stream_with_an_error(make_server):
    with FakeModelServer(latency_ms=1500) as fake:
        s = make_server(env=model_env(fake, DISABLE_AUTH="true", QUORVALEN_SHUTDOWN_GRACE_SECONDS="120"))
        deck = insert_template_deck(s, ["title"])
        generation = in_background(lambda: requests.post(s.base + GENERATE, timeout=300,
                                                         json={"content": "Tides", "n_slides": 2, "export_as": "pptx"}))
        chat = requests.post(s.base + CHAT + "/message/stream",
                             json={"presentation_id": deck, "message": "Make the title shorter"},
                             stream=True, timeout=120)
        assert chat.status_code == 200
        frames = chat.iter_lines(decode_unicode=True)
        first = next(line for line in frames if line.startswith("data: "))
        assert '"type": "status"' in first, first
        wait_for(lambda: len(fake.requests()) >= 2, what="both requests at the model")

        s.proc.send_signal(signal.SIGTERM)
        rest = [line for line in frames if line.startswith("data: ")]  # to the end of the stream
        assert rest and '"type": "error"' in rest[-1] and "stopping" in rest[-1], rest
        # New work is refused while the generation finishes; a balancer's readiness check fails.
        r = requests.get(s.base + "/api/v1/auth/status", timeout=10)
        assert r.status_code == 503 and r.headers.get("retry-after"), r.text

        wait_for(lambda: generation, timeout=300, what="the generation's answer")
        answer = generation[0]
        assert isinstance(answer, requests.Response) and answer.status_code == 200, answer
        with zipfile.ZipFile(answer.json()["path"]) as pptx:  # whole, and a presentation
            assert pptx.testzip() is None and "ppt/presentation.xml" in pptx.namelist()
        assert s.wait_exit(timeout=60) == 0
        log = s.output()
        assert "Stopping: draining" in log and "Drained: every request in flight has finished" in log, log[-3000:]


def test_the_status_is_not_ready_while_the_database_cannot_be_reached_and_ready_at_its_return(make_server):
    from pg_cluster import PgCluster, postgres_available
    if not postgres_available():
        pytest.skip("PostgreSQL server programs are not installed")
    cluster = PgCluster()
    try:
        s = make_server(env={"DATABASE_URL": cluster.create_database("readiness")})
        assert s.get("/api/v1/auth/status").status_code == 200
        port = cluster.port
        cluster.stop(remove=False)
        r = s.get("/api/v1/auth/status")
        assert r.status_code == 503 and r.headers.get("retry-after"), r.text
        assert r.json()["detail"] == "The database cannot be reached"
        # The same database back at the same address: the server is ready again without a restart.
        cluster.start(port=port)
        deadline = time.monotonic() + 30
        while (r := s.get("/api/v1/auth/status")).status_code != 200 and time.monotonic() < deadline:
            time.sleep(0.5)
        assert r.status_code == 200, r.text
    finally:
        cluster.stop()
