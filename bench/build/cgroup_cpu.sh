#!/usr/bin/env bash
# Runs a command in a CPU-accounting cgroup of its own and prints the CPU it used, its children
# included. /usr/bin/time misses work of processes that outlive their parent (mold forks and
# returns before the link is done); a cgroup counts every process started inside it.
#   bench/build/cgroup_cpu.sh COMMAND...
# Prints "cgroup CPU: U user, S system, T total s; peak RSS of the group: M MiB; wall: W s" on
# stderr. The peak is the largest sum of the resident memory of the group's processes, sampled
# every half second. Needs write access to /sys/fs/cgroup (cgroup v1 cpuacct or v2).
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
NAME="qv-cpu-$$"
if [ -d /sys/fs/cgroup/cpuacct ]; then
  GROUP="/sys/fs/cgroup/cpuacct/$NAME"
  mkdir "$GROUP"
  read_cpu() {  # user and system in seconds (cpuacct.stat counts USER_HZ ticks)
    awk -v hz="$(getconf CLK_TCK)" '/^user/{u=$2} /^system/{s=$2} END{printf "%.1f %.1f\n", u/hz, s/hz}' "$GROUP/cpuacct.stat"
  }
else
  GROUP="/sys/fs/cgroup/$NAME"
  mkdir "$GROUP"
  read_cpu() {
    awk '/^user_usec/{u=$2} /^system_usec/{s=$2} END{printf "%.1f %.1f\n", u/1e6, s/1e6}' "$GROUP/cpu.stat"
  }
fi
PEAK="$(mktemp)"
cleanup() {
  [ -n "${SAMPLER:-}" ] && kill "$SAMPLER" 2>/dev/null || true
  # Any process still in the group goes back to the parent group before the group is removed.
  if [ -f "$GROUP/cgroup.procs" ]; then
    while read -r p; do echo "$p" > "$(dirname "$GROUP")/cgroup.procs" 2>/dev/null || true; done < "$GROUP/cgroup.procs"
  fi
  rmdir "$GROUP" 2>/dev/null || true
  rm -f "$PEAK"
}
trap cleanup EXIT
(
  peak=0
  while :; do
    kb=0
    while read -r p; do
      r="$(awk '/^VmRSS/{print $2}' "/proc/$p/status" 2>/dev/null || true)"
      kb=$(( kb + ${r:-0} ))
    done < "$GROUP/cgroup.procs"
    if [ "$kb" -gt "$peak" ]; then peak="$kb"; echo "$peak" > "$PEAK"; fi
    sleep 0.5
  done
) &
SAMPLER=$!
t0="$(date +%s.%N)"
rc=0
# The command runs in a child shell that joins the group first, so all it starts is counted.
bash -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' _ "$GROUP" "$@" || rc=$?
t1="$(date +%s.%N)"
read -r user sys < <(read_cpu)
peak_kb="$(cat "$PEAK" 2>/dev/null || echo 0)"
awk -v u="$user" -v s="$sys" -v p="$peak_kb" -v a="$t0" -v b="$t1" 'BEGIN{
  printf "cgroup CPU: %.1f user, %.1f system, %.1f total s; peak RSS of the group: %d MiB; wall: %.0f s\n",
         u, s, u + s, p / 1024, b - a }' >&2
exit "$rc"
