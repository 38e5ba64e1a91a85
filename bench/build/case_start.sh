#!/usr/bin/env bash
# CPU that one test case costs as its own process (ctest runs each case so), for test binaries
# of two builds side by side in one run, e.g. a static and a shared-library build:
#   bench/build/case_start.sh RUNS FILTER BINARY [BINARY...]
#   bench/build/case_start.sh 20 'JsonWriters.TextForms' /tmp/main/build/tests/test_json build/tests/test_json
# The binaries are run in turn, RUNS rounds, so that a change of load hits them alike. Prints
# user and system seconds per process.
set -euo pipefail
runs="$1" filter="$2"
shift 2
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
declare -A user sys
for b in "$@"; do user[$b]=0; sys[$b]=0; done
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for ((i = 0; i < runs; i++)); do
  for b in "$@"; do
    /usr/bin/time -f "%U %S" -o "$out" "$b" --gtest_filter="$filter" >/dev/null
    read -r u s < "$out"
    user[$b]="$(awk -v a="${user[$b]}" -v b="$u" 'BEGIN{print a + b}')"
    sys[$b]="$(awk -v a="${sys[$b]}" -v b="$s" 'BEGIN{print a + b}')"
  done
done
for b in "$@"; do
  awk -v u="${user[$b]}" -v s="${sys[$b]}" -v n="$runs" -v b="$b" -v size="$(du -h "$b" | cut -f1)" \
    'BEGIN{printf "%6.3f s user %6.3f s sys per case  %s (%s)\n", u / n, s / n, b, size}'
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
