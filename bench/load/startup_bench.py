#!/usr/bin/python3
"""Start-up time and idle memory of the release server, beside the FastAPI + uvicorn peer of the
sign-in benchmark (auth_peer.py, 4 workers) on the same database, in the same run.

    /usr/bin/python3 bench/load/startup_bench.py [--build build-bench] [--rounds 5] [--peer-workers 4]

Each round starts the server and then the peer, alternately, and times each from the moment the
process is started to its first answer of GET /api/v1/auth/status (the cheapest route that
reads the database), asking every 2 ms. The server's first start is in an empty data folder
(database created, schema written, the bootstrap administrator hashed); the later ones are
restarts on that folder, as a user's restart is. Two seconds after the first answer, with
nothing asked meanwhile, the resident memory of the whole process tree is read: RSS, and PSS
(pages shared between processes counted once over all who map them, which is what four
uvicorn workers cost together). Then the process is stopped before the next start.
"""
import argparse
import http.client
import os
import signal
import socket
import statistics
import subprocess
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STATUS = "/api/v1/auth/status"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def first_answer(port, proc, limit=120):
    """Seconds until the first 200 answer, asking every 2 ms."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"exited with {proc.returncode} before answering")
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            c.request("GET", STATUS)
            r = c.getresponse()
            r.read()
            c.close()
            if r.status == 200:
                return
        except OSError:
            pass
        time.sleep(0.002)
    raise RuntimeError("no answer in time")


def tree(pid):
    kids = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    line = f.read()
            except OSError:
                continue
            kids.setdefault(int(line[line.rfind(")") + 2:].split()[1]), []).append(int(name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def memory_mib(pid):
    rss = pss = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024, len(tree(pid))


def measure(cmd, env, port, log_path):
    with open(log_path, "ab") as log:
        started = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, cwd=REPO, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            first_answer(port, proc)
            elapsed = time.monotonic() - started
            time.sleep(2)
            rss, pss, count = memory_mib(proc.pid)
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
    return elapsed * 1000, rss, pss, count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--peer-workers", type=int, default=4, help="uvicorn workers of the peer (the load peers run 4)")
    args = ap.parse_args()
    binary = os.path.join(args.build, "quorvalen-server")
    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/root")}
    with tempfile.TemporaryDirectory() as work:
        server_env = dict(base_env, APP_DATA_DIRECTORY=f"{work}/data", TEMP_DIRECTORY=f"{work}/tmp",
                          USER_CONFIG_PATH=f"{work}/config/userConfig.json", AUTH_USERNAME="bench",
                          AUTH_PASSWORD="bench password")
        peer_env = dict(base_env, LIST_PEER_DB=f"{work}/data/fastapi.db",
                        LIST_PEER_CONFIG=f"{work}/config/userConfig.json")
        print(f"load average {os.getloadavg()[0]:.1f} at start")
        rows = {"server": [], "peer": []}
        for round_ in range(args.rounds):
            port = free_port()
            rows["server"].append(measure([binary, "--port", str(port)], server_env, port, f"{work}/server.log"))
            port = free_port()
            rows["peer"].append(measure(["/usr/bin/python3", "-m", "uvicorn", "--app-dir", f"{REPO}/bench/load",
                                         "auth_peer:app", "--workers", str(args.peer_workers), "--host", "127.0.0.1", "--port", str(port),
                                         "--log-level", "warning"], peer_env, port, f"{work}/peer.log"))
            for name in ("server", "peer"):
                ms, rss, pss, count = rows[name][-1]
                print(f"round {round_ + 1} {name:6s} first answer {ms:8.1f} ms   idle RSS {rss:6.1f} MiB   "
                      f"PSS {pss:6.1f} MiB   processes {count}")
        print(f"load average {os.getloadavg()[0]:.1f} at end")
        med = {name: [statistics.median(r[i] for r in rows[name][1:] or rows[name]) for i in range(3)]
               for name in rows}
        first = rows["server"][0][0]
        print(f"\nserver, first start in an empty folder: {first:.0f} ms")
        print(f"median of the restarts{' (rounds 2 on)' if args.rounds > 1 else ''}:")
        for name, label in (("server", "server"), ("peer", f"peer (uvicorn, {args.peer_workers} workers)")):
            ms, rss, pss = med[name]
            print(f"  {label:26s} first answer {ms:7.0f} ms   idle RSS {rss:6.1f} MiB   PSS {pss:6.1f} MiB")
        s, p = med["server"], med["peer"]
        print(f"  server / peer: start-up {s[0] / p[0]:.2f}x, RSS {s[1] / p[1]:.2f}x, PSS {s[2] / p[2]:.2f}x")


if __name__ == "__main__":
    main()
