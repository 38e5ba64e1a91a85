#!/usr/bin/env python3
"""Sums the step times of one ninja build by kind and by target.

    bench/build/ninja_steps.py BUILD_DIR [--top N]

Reads BUILD_DIR/.ninja_log and keeps the last run (or the last N with --runs N, for a build that
was stopped and resumed). A step's time is its wall time: on a build run with fewer jobs
than free cores, that is its CPU time; on a loaded machine only the shares are meaningful.
Kinds: precompiled headers, compiles of libraries (src/), compiles of test binaries and their
support, links of shared libraries, links of executables, the rest.
"""
import argparse
import collections
import os
import re
import sys


def last_runs(lines, runs):
    """Steps of the newest build: ninja appends, and times restart at each run. A step with
    several outputs (a link that also writes its test list) has one line per output with the
    same command hash: it counts once, under its first output."""
    entries = []
    older = []
    for line in lines:
        if line.startswith("#"):
            continue
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 5:
            continue
        start, end, output, command = int(parts[0]), int(parts[1]), parts[3], parts[4]
        # Steps are written as they end, so end times only fall back when a new run began.
        if entries and end < entries[-1][1]:
            older.append(entries)
            entries = []
        entries.append((start, end, output, command))
    # A build resumed after a stop continues in a new run: count the last `runs` runs.
    kept = [e for run in older[len(older) - runs + 1:] for e in run] if runs > 1 else []
    steps = {}
    for start, end, output, command in kept + entries:
        key = (command, start, end)
        if key not in steps:
            steps[key] = output
    # A step rebuilt twice in one log counts once, as its last run.
    newest = {}
    for (command, start, end), output in steps.items():
        newest[output] = (start, end)
    return newest


TARGET_RE = re.compile(r"CMakeFiles/([^/]+)\.dir/")


def kind_and_target(output):
    m = TARGET_RE.search(output)
    target = m.group(1) if m else os.path.basename(output)
    if output.endswith(".gch"):
        return "precompiled headers", target
    if output.endswith(".o"):
        if output.startswith("tests/") or target.startswith("test_") or target == "qv_test_support":
            return "compiles: tests", target
        return "compiles: libraries", target
    if output.endswith(".so") or ".so." in output:
        return "links: shared libraries", os.path.basename(output)
    if output.endswith(".a"):
        return "archives", os.path.basename(output)
    base = os.path.basename(output)
    if base.startswith("test_") or base == "quorvalen-server" or base == "leftover_guard":
        return "links: executables", base
    return "other", base


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--top", type=int, default=15)
    ap.add_argument("--runs", type=int, default=1, help="count the last N runs (a resumed build)")
    args = ap.parse_args()
    with open(os.path.join(args.build_dir, ".ninja_log")) as f:
        steps = last_runs(f.readlines(), args.runs)
    by_kind = collections.Counter()
    count = collections.Counter()
    by_target = collections.Counter()
    slowest = []
    for output, (start, end) in steps.items():
        secs = (end - start) / 1000.0
        kind, target = kind_and_target(output)
        by_kind[kind] += secs
        count[kind] += 1
        by_target[(kind, target)] += secs
        slowest.append((secs, output))
    total = sum(by_kind.values())
    span = (max(e for _, e in steps.values()) - min(s for s, _ in steps.values())) / 1000.0 if steps else 0
    print(f"steps: {len(steps)}  sum of step times: {total:.0f} s  wall: {span:.0f} s")
    for kind, secs in by_kind.most_common():
        print(f"  {secs:8.0f} s  {100 * secs / total:5.1f}%  {count[kind]:4d} steps  {kind}")
    print(f"targets (top {args.top}):")
    for (kind, target), secs in by_target.most_common(args.top):
        print(f"  {secs:8.0f} s  {target}  ({kind})")
    print(f"steps (top {args.top}):")
    for secs, output in sorted(slowest, reverse=True)[: args.top]:
        print(f"  {secs:8.1f} s  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
