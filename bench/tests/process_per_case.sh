#!/usr/bin/env bash
# The CPU and wall time of a GoogleTest binary's cases run three ways, one after the other:
# a process per case (the earlier ctest registration), a process per suite (the present one)
# and one process for the whole binary (the floor). Every process runs under the leftover guard,
# as ctest runs it.
#   bench/tests/process_per_case.sh build/tests/test_auth [build/tests/test_db ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
export QV_SOURCE_DIR="$PWD"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
WORK="$(mktemp -d /tmp/qv-process-per-case.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# Prints "user+sys wall" of the command list in file $1, run one line at a time.
timed() {
  /usr/bin/time -f "%U %S %e" -o "$WORK/time" bash -c 'while IFS= read -r line; do eval "$line" >/dev/null 2>&1 || echo "failed: $line" >&2; done' < "$1"
  awk '{printf "%.1f %.1f", $1 + $2, $3}' "$WORK/time"
}

for bin in "$@"; do
  guard="$(dirname "$bin")/leftover_guard"
  "$bin" --gtest_list_tests > "$WORK/list"
  awk -v g="$guard" -v b="$bin" '
    /^[^ ]/ { suite = $1; sub(/ .*/, "", suite); print g " " b " '\''--gtest_filter=" suite "*'\''" > "'"$WORK"'/suites"; next }
    /^  / { name = $1; if (name !~ /^DISABLED_/) print g " " b " '\''--gtest_filter=" suite name "'\''" > "'"$WORK"'/cases" }
  ' "$WORK/list"
  echo "$guard $bin" > "$WORK/whole"
  read -r case_cpu case_wall <<< "$(timed "$WORK/cases")"
  read -r suite_cpu suite_wall <<< "$(timed "$WORK/suites")"
  read -r whole_cpu whole_wall <<< "$(timed "$WORK/whole")"
  printf '%-28s %4d cases %3d suites | CPU-s per case %7.1f per suite %7.1f whole %7.1f | wall %7.1f %7.1f %7.1f\n' \
    "$(basename "$bin")" "$(wc -l < "$WORK/cases")" "$(wc -l < "$WORK/suites")" \
    "$case_cpu" "$suite_cpu" "$whole_cpu" "$case_wall" "$suite_wall" "$whole_wall"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
