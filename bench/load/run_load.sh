#!/usr/bin/env bash
# Load benchmark of the HTTP layer (bench_server: a static mount and a plain JSON route) against
# a FastAPI + uvicorn peer (http_peer.py, 4 workers) serving the same file and the same answer:
# wrk at 64 connections on a 1.4 kB static file, the plain route answered on the I/O thread, and
# the same route through the worker pool, the server and then the peer, ROUNDS times in turn,
# answers checked equal first. Last, the server's plain route while STREAMS event streams are
# held open (no peer: the figure to read is its p99 beside the plain route's).
# DURATION=10s WRK_THREADS=4 ROUNDS=2 IO_THREADS=0 (the server's default) STREAMS=1000;
# BUILD_DIR (default build-bench), SKIP_BUILD=1; SERVER_CPUS / WRK_CPUS pin the servers and wrk.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
PORT=${PORT:-18931}
PEER_PORT=${PEER_PORT:-18932}
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-2}
IO_THREADS=${IO_THREADS:-0}
STREAMS=${STREAMS:-1000}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID= OPENER_PID=
trap 'kill $SERVER_PID $OPENER_PID 2>/dev/null || true; [ -n "$PEER_PID" ] && kill -- -$PEER_PID 2>/dev/null || true
      wait $SERVER_PID $OPENER_PID $PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
mkdir -p "$WORK/static"
head -c 1024 /dev/urandom | base64 > "$WORK/static/small.txt"

ulimit -n 65536 2>/dev/null || true
"${SERVER_PIN[@]}" "$BUILD/bench/bench_server" "$PORT" "$WORK/static" "$IO_THREADS" > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done
start_peer http_peer:app "$WORK/peer.log" HTTP_PEER_STATIC="$WORK/static"
SERVER="http://127.0.0.1:$PORT"

CASES=(static:/static/small.txt plain:/api/ping pool:/api/ping-pool)
for c in "${CASES[@]}"; do
  path=${c#*:}
  curl -sf "$SERVER$path" > "$WORK/a.out"
  curl -sf "$PEER$path" > "$WORK/b.out"
  cmp -s "$WORK/a.out" "$WORK/b.out" || { echo "answers differ for $path"; exit 1; }
done
echo "== answers equal; I/O threads: $IO_THREADS (0: default); peer: uvicorn, ${PEER_WORKERS:-4} workers"

server_cpu() { process_cpu_us "$SERVER_PID"; }
peer_cpu() { group_cpu_us "$PEER_PID"; }
run_case() {  # name, cpu function, url
  local name=$1 cpu=$2 url=$3 before after requests load
  load=$(cut -d' ' -f1 /proc/loadavg)
  before=$($cpu)
  "${WRK_PIN[@]}" wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency "$url" > "$WORK/$name.$round.txt"
  after=$($cpu)
  requests=$(wrk_requests "$WORK/$name.$round.txt")
  printf '%-14s round %s  %10s req/s   p99 %8s   errors %s   cpu/req %6s us   load %s\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" "$(wrk_errors "$WORK/$name.$round.txt")" \
    "$(awk -v c=$((after - before)) -v n="${requests:-0}" 'BEGIN { printf "%.1f", (n > 0 ? c / n : 0) }')" "$load"
}

echo "== load before: $(uptime)"
for round in $(seq "$ROUNDS"); do
  for c in "${CASES[@]}"; do
    kind=${c%%:*} path=${c#*:}
    run_case "$kind.server" server_cpu "$SERVER$path"
    run_case "$kind.peer" peer_cpu "$PEER$path"
  done
done

echo "== plain route beside $STREAMS open event streams"
/usr/bin/python3 "$ROOT/bench/load/open_streams.py" "$PORT" "$STREAMS" > "$WORK/opener.log" 2>&1 &
OPENER_PID=$!
for _ in $(seq 100); do
  grep -q "streams open" "$WORK/opener.log" 2>/dev/null && break
  sleep 0.2
done
cat "$WORK/opener.log"
round=1
run_case streams.server server_cpu "$SERVER/api/ping"
echo "== load after: $(uptime)"

echo
echo "== best of $ROUNDS rounds, beside the peer's same case in the same round"
for c in "${CASES[@]}"; do
  kind=${c%%:*} best=0 best_round=1
  for round in $(seq "$ROUNDS"); do
    rate=$(wrk_rate "$WORK/$kind.server.$round.txt")
    if awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate best_round=$round; fi
  done
  peer=$(wrk_rate "$WORK/$kind.peer.$best_round.txt")
  printf '%-7s %10s req/s  p99 %8s   peer %10s req/s  p99 %8s   ratio %s\n' "$kind" "$best" \
    "$(wrk_p99 "$WORK/$kind.server.$best_round.txt")" "$peer" "$(wrk_p99 "$WORK/$kind.peer.$best_round.txt")" \
    "$(awk -v a="$best" -v b="$peer" 'BEGIN { printf "%.1fx", a / b }')"
done
