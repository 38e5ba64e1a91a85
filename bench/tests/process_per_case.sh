#!/usr/bin/env bash
# The CPU and wall time of a GoogleTest binary's cases run four ways, one after the other:
# a process per case (the first ctest registration), a process per suite (the second), the
# present ctest tests of the binary (groups of suites, tests/tools/gtest_suites.cmake; run by
# `ctest -j1 -R '^<area>:'` in the build folder) and one process for the whole binary (the
# floor). Every process runs under the leftover guard, as ctest runs it. PER_CASE=0 leaves the
# first way out (it is slow).
#   [PER_CASE=0] bench/tests/process_per_case.sh build/tests/test_auth [build/tests/test_db ...]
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
  area="$(basename "$bin")"; area="${area#test_}"
  echo "ctest --test-dir '$(dirname "$bin")' -j1 -R '^${area}:'" > "$WORK/grouped"
  case_cpu=0 case_wall=0
  if [ "${PER_CASE:-1}" != 0 ]; then read -r case_cpu case_wall <<< "$(timed "$WORK/cases")"; fi
  read -r suite_cpu suite_wall <<< "$(timed "$WORK/suites")"
  read -r grouped_cpu grouped_wall <<< "$(timed "$WORK/grouped")"
  read -r whole_cpu whole_wall <<< "$(timed "$WORK/whole")"
  groups="$(ctest --test-dir "$(dirname "$bin")" -N -R "^${area}:" | grep -c 'Test *#')"
  printf '%-28s %4d cases %3d suites %3d tests | CPU-s per case %7.1f per suite %7.1f grouped %7.1f whole %7.1f | wall %7.1f %7.1f %7.1f %7.1f\n' \
    "$(basename "$bin")" "$(wc -l < "$WORK/cases")" "$(wc -l < "$WORK/suites")" "$groups" \
    "$case_cpu" "$suite_cpu" "$grouped_cpu" "$whole_cpu" "$case_wall" "$suite_wall" "$grouped_wall" "$whole_wall"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
