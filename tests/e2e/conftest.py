"""Fixtures that start the real server binary on a free loopback port.

Each server gets its own APP_DATA_DIRECTORY, TEMP_DIRECTORY and USER_CONFIG_PATH under a
temporary folder, and runs with the repository root as its working directory (where `static/`
and the documentation assets live).

A server costs several CPU-seconds to start (a sanitized build), so a module whose tests do not
need a fresh one shares one (`make_module_server`): each test keeps to its own decks, users or
ids, and a test that changes what the server reads at start-up starts its own (`make_server`).
"""
import os
import signal
import socket
import subprocess
import sys
import time

import pytest
import requests

sys.path.insert(0, os.path.dirname(__file__))

REPO = os.environ.get("QV_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.path.abspath(os.environ.get("QV_SERVER_BINARY") or os.path.join(REPO, "build", "quorvalen-server"))
# A binary built in the tree finds the tree's installation data above it; one built in a folder
# elsewhere is told where the tree is, as the README says to (QUORVALEN_INSTALL_DIR), so that a
# test started in another working directory sees the same installation.
INSTALLATION = {} if os.path.commonpath([BINARY, REPO]) == REPO else {"QUORVALEN_INSTALL_DIR": REPO}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _listening_socket_inodes(port):
    """Inodes of the loopback sockets listening on `port` (IPv4), from the kernel's table."""
    inodes = set()
    wanted = f"0100007F:{port:04X}"
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[1] == wanted and fields[3] == "0A":
                    inodes.add(fields[9])
    except OSError:
        pass
    return inodes


def _holds_any_socket(pid, inodes):
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inodes:
            return True
    return False


# Server processes started in this pytest run, printed in the summary.
STARTS = 0


def pytest_collection_modifyitems(config, items):
    """QV_E2E_SHARD=index/count runs every count-th test of the suite from the index-th on, so
    that ctest can run a long suite as several tests at once (tests/CMakeLists.txt)."""
    shard = os.environ.get("QV_E2E_SHARD")
    if not shard:
        return
    index, count = (int(n) for n in shard.split("/"))
    config.hook.pytest_deselected(items=[item for i, item in enumerate(items) if i % count != index])
    items[:] = [item for i, item in enumerate(items) if i % count == index]


def pytest_terminal_summary(terminalreporter):
    terminalreporter.write_line(f"server starts: {STARTS}")


class Server:
    def __init__(self, root, env=None, args=None, cwd=None, port=None, program=None):
        self.root = str(root)
        # The server binary itself, or a launcher that starts it (scripts/serve).
        self.program = program or BINARY
        self.port = port or free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/root"),
            "APP_DATA_DIRECTORY": os.path.join(self.root, "app_data"),
            "TEMP_DIRECTORY": os.path.join(self.root, "tmp"),
            "USER_CONFIG_PATH": os.path.join(self.root, "config", "userConfig.json"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
            # The tests run offline: no model is fetched unless a test serves a fake hub.
            "QUORVALEN_MODEL_DOWNLOADS": "off",
            **INSTALLATION,
        }
        for k, v in (env or {}).items():
            if v is None:
                self.env.pop(k, None)
            else:
                self.env[k] = v
        # A port picked here (or by the test, see _port_is_ours) can be taken by another test's
        # process before the server binds it; then the server is started again on a new one.
        self.own_port = port is None and args is None
        self.args = ["--port", str(self.port)] if args is None else args
        self.cwd = cwd or REPO
        self.proc = None
        self.log_path = os.path.join(self.root, f"server-{self.port}.log")

    # The waits are generous: a sanitized server on a loaded small machine has taken over a
    # minute to start (or to refuse to), and a long limit costs nothing when it is quick.
    def start(self, wait=True, timeout=180):
        global STARTS
        STARTS += 1
        os.makedirs(self.root, exist_ok=True)
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.program, *self.args], env=self.env, cwd=self.cwd,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        if wait:
            self.wait_ready(timeout)
        return self

    def wait_ready(self, timeout=180):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                if self._port_is_ours() and "Address already in use" in self.output():
                    self._restart_on_new_port()
                    continue
                raise RuntimeError(f"server exited with {self.proc.returncode}:\n{self.output()}")
            # Only a listener held by this server counts: another process may hold the port.
            if _holds_any_socket(self.proc.pid, _listening_socket_inodes(self.port)):
                return
            time.sleep(0.05)
        raise RuntimeError(f"server did not start:\n{self.output()}")

    def _port_is_ours(self):
        """The server was to listen on a port picked for it, here or by its test (a test that
        must know the port first, for a setting that points back at the server, passes
        ["--port", port] and sets .port): any other free port serves as well."""
        return self.own_port or self.args == ["--port", str(self.port)]

    def _restart_on_new_port(self):
        self.log.close()
        old = f"127.0.0.1:{self.port}"
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.args = ["--port", str(self.port)]
        # Settings that name the server's own address follow it to the new port.
        for k, v in self.env.items():
            if old in v:
                self.env[k] = v.replace(old, f"127.0.0.1:{self.port}")
        self.log_path = os.path.join(self.root, f"server-{self.port}.log")
        self.start(wait=False)

    def wait_exit(self, timeout=180):
        return self.proc.wait(timeout=timeout)

    def output(self):
        try:
            self.log.flush()
        except Exception:
            pass
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def url(self, path):
        return self.base + path

    def get(self, path, **kw):
        return requests.get(self.url(path), timeout=kw.pop("timeout", 30), **kw)

    def post(self, path, **kw):
        return requests.post(self.url(path), timeout=kw.pop("timeout", 30), **kw)

    def request(self, method, path, **kw):
        return requests.request(method, self.url(path), timeout=kw.pop("timeout", 30), **kw)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if getattr(self, "log", None):
            self.log.close()


def _server_factory(default_root):
    servers = []

    def make(env=None, args=None, cwd=None, start=True, root=None, program=None):
        s = Server(root or default_root(), env=env, args=args, cwd=cwd, program=program)
        servers.append(s)
        if start:
            s.start()
        return s

    return make, servers


@pytest.fixture
def make_server(tmp_path):
    make, servers = _server_factory(lambda: tmp_path)
    yield make
    for s in servers:
        s.stop()


@pytest.fixture(scope="module")
def make_module_server(tmp_path_factory):
    """Servers kept for every test of a module; each gets a folder of its own."""
    make, servers = _server_factory(lambda: tmp_path_factory.mktemp("server"))
    yield make
    for s in servers:
        s.stop()


@pytest.fixture
def server(make_server):
    return make_server(env={"DISABLE_AUTH": "true"})


@pytest.fixture(scope="module")
def module_fake():
    """One fake model server for the tests of a module; `shared_fake` hands it to each test reset."""
    from generation_support import FakeModelServer
    with FakeModelServer() as f:
        yield f


@pytest.fixture
def shared_fake(module_fake):
    module_fake.reset(full=True)
    yield module_fake


@pytest.fixture(scope="module")
def shared_server(make_module_server):
    """Like `server`, shared by the tests of a module that need no fresh one."""
    return make_module_server(env={"DISABLE_AUTH": "true"})
