#!/usr/bin/env bash
# Shows whether the compiler cache filled by one clone serves a clone at another path: clones
# the committed tree twice (different folders, different depths), builds the same targets in
# each with one empty cache, and prints the cache's hits and misses for each clone.
#   bench/build/cache_relocation.sh [TARGET...]        # default: test_records
#   TREE=/path/to/other/tree bench/build/cache_relocation.sh qv_json   # another tree (git clone source)
#   CACHE=/path/to/ccache bench/build/cache_relocation.sh all
#       reuses a cache that another tree already filled: only the second clone is built
# The second clone should hit everything but what names its own folder (the generated file of
# the source folder's path).
set -euo pipefail
cd "$(dirname "$0")/../.."
SRC="${TREE:-$PWD}"   # TREE=/another/clone measures that tree instead
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(test_records)
WORK="$(mktemp -d /tmp/qv-cache-relocation.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export CCACHE_DIR="${CACHE:-$WORK/ccache}"
JOBS="${JOBS:-2}"

# Counted from a stats log of this clone's compiles only, so a build of another tree that uses
# the same cache meanwhile does not mix in.
count_of() { grep -cx "$1" "$2" || true; }

build_clone() {  # folder label
  git clone -q "$SRC" "$1"
  (
    cd "$1"
    . scripts/ccache_env
    cmake -S . -B build -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    CCACHE_STATSLOG="$WORK/$2.log" nice -n 5 ninja -C build -j"$JOBS" "${TARGETS[@]}" >/dev/null
  )
  local s="$WORK/$2.log"
  touch "$s"
  local direct pre miss
  direct="$(count_of direct_cache_hit "$s")"
  pre="$(count_of preprocessed_cache_hit "$s")"
  miss="$(count_of cache_miss "$s")"
  if [ "$miss" -gt 0 ]; then
    echo "$2: missed:"; awk '/^# /{f=$2} $0 == "cache_miss"{print "  " f}' "$s"
  fi
  echo "$2 ($1): $((direct + pre)) hits ($direct direct, $pre preprocessed), $miss misses"
  rm -rf "$1"
}

if [ -z "${CACHE:-}" ]; then
  build_clone "$WORK/a/tree" "first clone"
fi
build_clone "$WORK/b/at/another/depth/tree" "second clone"
