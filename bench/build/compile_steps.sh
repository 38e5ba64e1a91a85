#!/usr/bin/env bash
# Compiles single steps of a configured build without the compiler cache and prints the CPU
# (user+system), wall time, peak resident memory and object size of each: the A/B tool for a
# change to flags, batches or headers, run on a build of each side in the same period.
#   bench/build/compile_steps.sh BUILD_DIR OBJECT...
# OBJECT is a ninja output relative to BUILD_DIR (`ninja -C BUILD_DIR -t targets all | grep
# batch_`). What the step needs (the precompiled headers) is built first and not counted.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR OBJECT..." >&2; exit 2; }
build="$1"; shift
export CCACHE_DISABLE=1
for obj in "$@"; do
  # Everything the step depends on, then the step alone.
  deps=$(ninja -C "$build" -t query "$obj" | awk '/^  input:/{f=1;next} /^  outputs:/{f=0} f && /\.gch$/{print $NF}')
  log="$(mktemp)"
  [ -z "$deps" ] || ninja -C "$build" $deps >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  rm -f "$build/$obj"
  /usr/bin/time -o "$log.time" -f "%U %S %e %M" ninja -C "$build" "$obj" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  out="$(tail -1 "$log.time")"
  rm -f "$log" "$log.time"
  read -r user sys wall kb <<<"$out"
  size=$(stat -c %s "$build/$obj")
  awk -v o="$obj" -v u="$user" -v s="$sys" -v w="$wall" -v k="$kb" -v b="$size" \
    'BEGIN{printf "%-70s %7.1f CPU-s %7.1f wall %6.2f GB peak %6.1f MB object\n", o, u+s, w, k/1048576, b/1048576}'
done
