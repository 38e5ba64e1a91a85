#!/usr/bin/env python3
"""Measures what each test costs and writes tests/tools/test_costs.txt, which ctest's COST and
the grouping of GoogleTest suites (tests/tools/gtest_suites.cmake) read.

  bench/tests/test_costs.py BUILD [--jobs N] [--only test_a,test_b] [--log USAGE_LOG] [--keep-gtest]
                            [--out FILE]

Every test binary in BUILD/tests runs once, all its suites in one process under the leftover
guard (N binaries at a time), and gtest's JSON report gives each suite's seconds. With --log,
the end-to-end and runner tests' wall seconds come from a leftover guard log
(QV_TEST_USAGE_LOG) of a ctest run; entries of the present file not measured again are kept
(with --keep-gtest also the suites', and the binaries are not run; with --only only the
binaries named run and only their suites are replaced).
It prints each binary's CPU-s and wall of its one process and fails if any binary failed.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = """\
# Seconds each test takes, for ctest's COST (the longest tests start first) and for putting
# GoogleTest suites together into ctest tests of about QV_GTEST_GROUP_SECONDS each. Written by
# bench/tests/test_costs.py on the sanitized build: "<area>:<suite>" is a GoogleTest suite of
# test_<area>, its seconds inside one process; the others are ctest tests, their wall seconds
# in a whole run through the leftover guard. Only their order matters: both were measured on
# the loaded machine (load average about 30 and 20 to 35). A test not listed is estimated
# (tests/tools/gtest_suites.cmake, tests/CMakeLists.txt).
"""


def read_costs(path):
    costs = {}
    if path.exists():
        for line in path.read_text().splitlines():
            if line and not line.startswith("#"):
                key, seconds = line.split()
                costs[key] = float(seconds)
    return costs


def run_binary(binary, guard, work):
    report = work / (binary.name + ".json")
    env = dict(os.environ, QV_SOURCE_DIR=str(ROOT))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0")
    env["QV_TEST_USAGE_LOG"] = str(work / (binary.name + ".usage"))
    started = time.monotonic()
    proc = subprocess.run([str(guard), str(binary), "--gtest_output=json:" + str(report)],
                          cwd=binary.parent, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wall = time.monotonic() - started
    usage = (work / (binary.name + ".usage")).read_text().split()
    cpu = float(usage[0]) + float(usage[1])
    suites = {}
    if report.exists():
        for suite in json.loads(report.read_text())["testsuites"]:
            suites[suite["name"]] = float(suite["time"].rstrip("s"))
    return binary, proc.returncode, proc.stdout, cpu, wall, suites


def from_log(path):
    """The wall seconds of the end-to-end and runner tests in a leftover guard log."""
    costs = {}
    e2e_walls = {}
    for line in pathlib.Path(path).read_text().splitlines():
        parts = line.split(" ", 4)
        if len(parts) < 5:
            continue
        wall, command = float(parts[2]), parts[4]
        if m := re.search(r"tests/e2e/(test_\w+)\.py", command):
            # A suite run in shards (QV_E2E_SHARD) has a line per shard: its cost is their sum.
            e2e_walls.setdefault("e2e_" + m.group(1), []).append(wall)
        elif m := re.search(r"runners/export/test/([\w.]+)\.test\.mjs", command):
            costs["runner_" + m.group(1).replace(".", "_")] = wall
        elif m := re.search(r"runners/documents/test/([\w.]+)\.test\.mjs", command):
            costs["document_runner_" + m.group(1)] = wall
    costs.update({key: sum(walls) for key, walls in e2e_walls.items()})
    return costs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--log")
    parser.add_argument("--keep-gtest", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "tests/tools/test_costs.txt")
    args = parser.parse_args()

    costs = read_costs(args.out)
    failed = False
    if not args.keep_gtest:
        tests = args.build.resolve() / "tests"
        binaries = sorted(p for p in tests.glob("test_*") if p.is_file() and os.access(p, os.X_OK))
        if args.only:
            binaries = [b for b in binaries if b.name in args.only.split(",")]
        areas = {b.name[len("test_"):] for b in binaries}
        costs = {k: v for k, v in costs.items() if k.split(":")[0] not in areas or ":" not in k}
        total_cpu = 0.0
        with tempfile.TemporaryDirectory(prefix="qv-test-costs-") as work, \
                concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            jobs = [pool.submit(run_binary, b, tests / "leftover_guard", pathlib.Path(work)) for b in binaries]
            for job in concurrent.futures.as_completed(jobs):
                binary, rc, output, cpu, wall, suites = job.result()
                total_cpu += cpu
                area = binary.name[len("test_"):]
                for suite, seconds in suites.items():
                    costs[f"{area}:{suite}"] = seconds
                print(f"{binary.name:28} {len(suites):4} suites {cpu:8.1f} CPU-s {wall:8.1f} s wall"
                      + ("" if rc == 0 else f"  FAILED ({rc})"), flush=True)
                if rc != 0:
                    failed = True
                    sys.stderr.write(output[-20000:])
        print(f"all binaries: {total_cpu:.1f} CPU-s; load average {os.getloadavg()}")
    if args.log:
        costs.update(from_log(args.log))
    with open(args.out, "w") as out:
        out.write(HEADER)
        for key in sorted(costs):
            out.write(f"{key} {costs[key]:.1f}\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
