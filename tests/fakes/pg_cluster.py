#!/usr/bin/python3
"""A throw-away PostgreSQL server for end-to-end tests.

Use it from a test:

    from pg_cluster import PgCluster, postgres_available
    cluster = PgCluster()          # initdb + pg_ctl start in a new temporary folder
    url = cluster.create_database("e2e")   # postgresql://postgres@127.0.0.1:<port>/e2e
    ...
    cluster.stop()                 # stops the server and removes the folder

or from a shell:

    python3 tests/fakes/pg_cluster.py start DIR    # prints the port, leaves the server running
    python3 tests/fakes/pg_cluster.py createdb DIR NAME   # prints the database address
    python3 tests/fakes/pg_cluster.py stop DIR

The server listens on a free port of 127.0.0.1 only, keeps its socket in the folder, and trusts
local connections (user postgres, no password). When run as root the cluster belongs to the
`postgres` user and the server programs run through `runuser -u postgres --`; the folder's
parents must then be reachable by that user (the default, a new folder in /tmp, is).
"""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile

ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C", "LC_ALL": "C"}


def find_bin_dir():
    """The newest installed server version's programs, or None."""
    candidates = sorted(d for d in glob.glob("/usr/lib/postgresql/*/bin")
                        if os.path.exists(os.path.join(d, "initdb")) and os.path.exists(os.path.join(d, "pg_ctl")))
    if candidates:
        return candidates[-1]
    for d in ("/usr/local/bin", "/usr/bin"):
        if os.path.exists(os.path.join(d, "initdb")) and os.path.exists(os.path.join(d, "pg_ctl")):
            return d
    return None


def postgres_available():
    """(True, "") or (False, reason to skip)."""
    if find_bin_dir() is None:
        return False, "PostgreSQL server programs (initdb, pg_ctl) are not installed"
    return True, ""


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _run(bin_dir, program, *args, check=True):
    argv = [os.path.join(bin_dir, program), *args]
    if os.geteuid() == 0:
        argv = ["runuser", "-u", "postgres", "--", *argv]
    result = subprocess.run(argv, env=ENV, cwd="/", capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise RuntimeError(f"{program} failed ({result.returncode}): {result.stderr.strip() or result.stdout.strip()}")
    return result


class PgCluster:
    def __init__(self, directory=None, start=True):
        self.bin_dir = find_bin_dir()
        if self.bin_dir is None:
            raise RuntimeError("PostgreSQL server programs are not installed")
        self.directory = directory or tempfile.mkdtemp(prefix="qv-pg-")
        self.data = os.path.join(self.directory, "data")
        self.port = None
        if start:
            self.start()

    def _give_to_postgres(self, path):
        if os.geteuid() == 0:
            pw = pwd.getpwnam("postgres")
            os.chown(path, pw.pw_uid, pw.pw_gid)

    def start(self, port=None):
        """Starts the cluster, on `port` when given (a restart keeps the URLs handed out)."""
        os.makedirs(self.directory, exist_ok=True)
        os.chmod(self.directory, 0o755)
        self._give_to_postgres(self.directory)
        if not os.path.exists(os.path.join(self.data, "PG_VERSION")):
            _run(self.bin_dir, "initdb", "-D", self.data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                 "--locale=C", "--no-sync")
        self.port = port or _free_port()
        options = (f"-p {self.port} -k {self.directory} -c listen_addresses=127.0.0.1 -c fsync=off "
                   "-c synchronous_commit=off -c full_page_writes=off")
        _run(self.bin_dir, "pg_ctl", "-D", self.data, "-o", options, "-l",
             os.path.join(self.directory, "server.log"), "-w", "-t", "60", "start")
        with open(os.path.join(self.directory, "port"), "w") as f:
            f.write(str(self.port))
        return self.port

    def _psql(self, sql):
        psql = os.path.join(self.bin_dir, "psql")
        subprocess.run([psql, "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres", "-d", "postgres",
                        "-v", "ON_ERROR_STOP=1", "-q", "-c", sql], env=ENV, check=True, capture_output=True,
                       text=True, timeout=60)

    def url(self, database):
        return f"postgresql://postgres@127.0.0.1:{self.port}/{database}"

    def create_database(self, name):
        self._psql(f'DROP DATABASE IF EXISTS "{name}" WITH (FORCE)')
        self._psql(f'CREATE DATABASE "{name}"')
        return self.url(name)

    def stop(self, remove=True):
        if os.path.exists(self.data):
            _run(self.bin_dir, "pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop", check=False)
        if remove:
            shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _load(directory):
    cluster = PgCluster(directory, start=False)
    with open(os.path.join(directory, "port")) as f:
        cluster.port = int(f.read())
    return cluster


def main(argv):
    if len(argv) < 3 or argv[1] not in ("start", "createdb", "stop"):
        print(__doc__)
        return 2
    command, directory = argv[1], argv[2]
    if command == "start":
        print(PgCluster(directory).port)
    elif command == "createdb":
        print(_load(directory).create_database(argv[3]))
    else:
        _load(directory).stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
