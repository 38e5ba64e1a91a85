#!/usr/bin/env bash
# Load benchmark of the HTTP layer: requests/s and latency of a small static file at 64
# connections, then the latency of a plain request while 1,000 event streams are held open.
# Builds its own release tree; needs wrk (installed by scripts/setup).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18931}
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
IO_THREADS=${IO_THREADS:-0}  # 0: the server's default
STREAMS=${STREAMS:-1000}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
ninja -C "$BUILD" bench_server >/dev/null

WORK=$(mktemp -d)
trap 'kill $SERVER_PID $OPENER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
OPENER_PID=
mkdir -p "$WORK/static"
head -c 1024 /dev/urandom | base64 > "$WORK/static/small.txt"

ulimit -n 65536 2>/dev/null || true
"$BUILD/bench/bench_server" "$PORT" "$WORK/static" "$IO_THREADS" > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done

echo "== static file, 64 connections, I/O threads: $IO_THREADS (0: default)"
wrk -t"$THREADS" -c64 -d"$DURATION" --latency "http://127.0.0.1:$PORT/static/small.txt" | tee "$WORK/static.txt"
echo "== plain route, 64 connections"
wrk -t"$THREADS" -c64 -d"$DURATION" --latency "http://127.0.0.1:$PORT/api/ping" | tee "$WORK/plain.txt"

echo "== plain route through the worker pool, 64 connections"
wrk -t"$THREADS" -c64 -d"$DURATION" --latency "http://127.0.0.1:$PORT/api/ping-pool" | tee "$WORK/pool.txt"

echo "== plain route, 64 connections, beside $STREAMS open event streams"
/usr/bin/python3 "$ROOT/bench/load/open_streams.py" "$PORT" "$STREAMS" > "$WORK/opener.log" 2>&1 &
OPENER_PID=$!
for _ in $(seq 100); do
  grep -q "streams open" "$WORK/opener.log" 2>/dev/null && break
  sleep 0.2
done
cat "$WORK/opener.log"
wrk -t"$THREADS" -c64 -d"$DURATION" --latency "http://127.0.0.1:$PORT/api/ping" | tee "$WORK/streams.txt"

echo "== peer: Python's threading http.server, same static file, 64 connections"
PEER_PORT=$((PORT + 1))
(cd "$WORK/static" && exec /usr/bin/python3 -m http.server "$PEER_PORT" --bind 127.0.0.1) > "$WORK/peer.log" 2>&1 &
PEER_PID=$!
trap 'kill $SERVER_PID $OPENER_PID $PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PEER_PORT") 2>/dev/null && break
  sleep 0.1
done
wrk -t"$THREADS" -c64 -d"$DURATION" --latency "http://127.0.0.1:$PEER_PORT/small.txt" | tee "$WORK/peer.txt"

summary() {
  local f=$1
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' "$f")
  p99=$(awk '$1 == "99%" {print $2}' "$f")
  echo "$rps req/s, p99 $p99"
}
echo
echo "static file:                 $(summary "$WORK/static.txt")"
echo "plain route:                 $(summary "$WORK/plain.txt")"
echo "plain route, worker pool:    $(summary "$WORK/pool.txt")"
echo "plain route beside streams:  $(summary "$WORK/streams.txt")"
echo "peer static file:            $(summary "$WORK/peer.txt")"
awk -v a="$(awk '/Requests\/sec/ {print $2}' "$WORK/static.txt")" -v b="$(awk '/Requests\/sec/ {print $2}' "$WORK/peer.txt")" \
  'BEGIN { if (b > 0) printf "static file ratio (server / peer): %.1fx\n", a / b }'
