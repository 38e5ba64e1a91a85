#!/usr/bin/env bash
# Times what CI does on a fresh clone: a cold compiler cache, the sanitized build and every
# test, optionally held to a few cores.
#   bench/build/measure_ci.sh                 # all cores
#   CORES=0,1 bench/build/measure_ci.sh       # held to two cores (taskset), ninja and ctest -j2
#   BUILD_ONLY=1 bench/build/measure_ci.sh    # the build alone
#   JOBS=4 BUILD_ONLY=1 bench/build/measure_ci.sh   # ninja -j4 whatever the cores
# Prints the build and test wall times and the peak memory in use on the machine during the
# run (sampled each second, the machine's use before the run subtracted).
set -euo pipefail
cd "$(dirname "$0")/../.."
SRC="$PWD"
WORK="$(mktemp -d /tmp/qv-ci-measure.XXXXXX)"
trap 'kill "$SAMPLER" 2>/dev/null || true; rm -rf "$WORK"' EXIT
git clone -q "$SRC" "$WORK/tree"
cd "$WORK/tree"
export CCACHE_DIR="$WORK/ccache"          # cold cache
PREFIX=()
JOBS_GIVEN="${JOBS:-}"
JOBS="$(nproc)"
if [ -n "${CORES:-}" ]; then
  PREFIX=(taskset -c "$CORES")
  JOBS="$(( $(echo "$CORES" | tr ',' '\n' | wc -l) ))"
fi
JOBS="${JOBS_GIVEN:-$JOBS}"
used_kb() { awk '/MemTotal/{t=$2} /MemAvailable/{a=$2} END{print t-a}' /proc/meminfo; }
BASE="$(used_kb)"
( peak=0; while :; do u="$(used_kb)"; [ "$u" -gt "$peak" ] && peak="$u" && echo "$peak" > "$WORK/peak"; sleep 1; done ) &
SAMPLER=$!
# The npm folders of the runners are per tree (system packages are skipped when present).
scripts/setup >/dev/null
. scripts/ccache_env
t0="$(date +%s)"
"${PREFIX[@]}" cmake -S . -B build -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# CPU through a cgroup where one can be made (it counts the links, whose work mold finishes in
# a forked process after ninja's child returned); else /usr/bin/time, which leaves links out.
if bench/build/cgroup_cpu.sh true 2>/dev/null; then
  "${PREFIX[@]}" bench/build/cgroup_cpu.sh ninja -C build -j"$JOBS" >/dev/null 2>"$WORK/build_cpu"
  t1="$(date +%s)"
  grep '^cgroup CPU' "$WORK/build_cpu"
else
  /usr/bin/time -f "%U %S" -o "$WORK/build_cpu" "${PREFIX[@]}" ninja -C build -j"$JOBS" >/dev/null
  t1="$(date +%s)"
  echo "build CPU time (user+system, compiles; links not counted): $(awk '{printf "%d", $1+$2}' "$WORK/build_cpu") s"
fi
echo "jobs: $JOBS  build: $(( t1 - t0 )) s"
# Where the build's time went, by kind of step and by target.
python3 bench/build/ninja_steps.py build --top 10
[ -n "${BUILD_ONLY:-}" ] && exit 0
# As scripts/test runs them (scripts/ctest_all): half again as many tests as cores.
QV_TEST_JOBS="$(( JOBS + (JOBS + 1) / 2 ))" "${PREFIX[@]}" scripts/ctest_all build > "$WORK/ctest.log" 2>&1 || { tail -30 "$WORK/ctest.log"; echo "tests failed"; }
t2="$(date +%s)"
tail -3 "$WORK/ctest.log"
echo "jobs: $JOBS  build: $(( t1 - t0 )) s  tests: $(( t2 - t1 )) s  total: $(( t2 - t0 )) s"
echo "peak memory in use above the start: $(( ($(cat "$WORK/peak") - BASE) / 1024 )) MiB"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
