#!/usr/bin/env bash
# Load benchmark of the deck list, GET /api/v1/ppt/presentation/all, and of one deck's page,
# GET /api/v1/ppt/presentation/{id}, against the real server
# (release build) and a FastAPI + uvicorn peer (list_peer.py, 4 workers) on the same SQLite
# rows, with the same session-cookie check and the same answer bytes (checked before the runs).
# seed_decks.py makes DECKS decks (default 50) of varied real template layouts through the
# server's routes. Then wrk at 64 connections against the server and the peer in turn, ROUNDS
# times; each line gives req/s, p50, p99, errors and the CPU time per answer of the whole
# process (for the peer: all its workers). Last, the server's resident memory before and after
# LISTS lists (default 2,000) at 64 connections.
# DURATION=10s WRK_THREADS=4 ROUNDS=3 DECKS=50 LISTS=2000; BUILD_DIR (default build-bench),
# SKIP_BUILD=1; SERVER_CPUS / WRK_CPUS pin the servers and wrk (taskset lists).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-3}
DECKS=${DECKS:-50}
LISTS=${LISTS:-2000}
PEER_PORT=${PEER_PORT:-18946}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID=
trap 'kill $SERVER_PID 2>/dev/null || true; [ -n "$PEER_PID" ] && kill -- -$PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
start_server "$BUILD" "$PORT" "$WORK/this"
LIST=/api/v1/ppt/presentation/all
/usr/bin/python3 "$ROOT/bench/load/seed_decks.py" "$URL" "$COOKIE" "$WORK/this/data/fastapi.db" "$DECKS" >/dev/null

# The peer in a process group of its own, so that its workers end with it.
set -m
LIST_PEER_DB="$WORK/this/data/fastapi.db" LIST_PEER_CONFIG="$WORK/this/config/userConfig.json" \
  "${SERVER_PIN[@]}" /usr/bin/python3 -m uvicorn --app-dir "$ROOT/bench/load" list_peer:app --workers 4 \
  --host 127.0.0.1 --port "$PEER_PORT" --log-level warning > "$WORK/peer.log" 2>&1 &
PEER_PID=$!
set +m
PEER="http://127.0.0.1:$PEER_PORT"
for _ in $(seq 200); do
  curl -s -o /dev/null "$PEER$LIST" 2>/dev/null && break
  sleep 0.1
done

# The same bytes from both, or the comparison means nothing.
for query in "" "?include_slides=false"; do
  curl -sf -b "quorvalen_session=$COOKIE" "$URL$LIST$query" > "$WORK/server.json"
  curl -sf -b "quorvalen_session=$COOKIE" "$PEER$LIST$query" > "$WORK/peer.json"
  cmp -s "$WORK/server.json" "$WORK/peer.json" || { echo "answers differ for '$query'"; exit 1; }
done
echo "== answers equal: $(wc -c < "$WORK/server.json") bytes without slides, $(curl -sf -b \
  "quorvalen_session=$COOKIE" "$URL$LIST" | wc -c) bytes with the first slides, $DECKS decks"
# One deck's page (the editor's read of a deck): the first listed deck, every slide of it.
PAGE="$LIST"
PAGE="${PAGE%/all}/$(/usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])' < "$WORK/server.json")"
curl -sf -b "quorvalen_session=$COOKIE" "$URL$PAGE" > "$WORK/server_page.json"
curl -sf -b "quorvalen_session=$COOKIE" "$PEER$PAGE" > "$WORK/peer_page.json"
cmp -s "$WORK/server_page.json" "$WORK/peer_page.json" || { echo "answers differ for $PAGE"; exit 1; }
echo "== one deck's page equal: $(wc -c < "$WORK/server_page.json") bytes"

peer_cpu_us() {  # the uvicorn parent and its workers
  local total=0 p
  for p in $PEER_PID $(pgrep -P "$PEER_PID"); do
    [ -r "/proc/$p/stat" ] && total=$((total + $(process_cpu_us "$p")))
  done
  echo "$total"
}
server_cpu_us() { process_cpu_us "$SERVER_PID"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }
# Private memory (heap, SQLite's page caches) apart from file pages mapped in, which are the
# kernel's page cache of the database file, shared and dropped under pressure.
anon_kib() { awk '/^RssAnon/ {print $2}' "/proc/$SERVER_PID/status"; }

run_case() {  # name, cpu function, url
  local name=$1 cpu=$2 url=$3 before after requests
  before=$($cpu)
  "${WRK_PIN[@]}" wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency \
    -H "Cookie: quorvalen_session=$COOKIE" "$url" > "$WORK/$name.$round.txt"
  after=$($cpu)
  requests=$(wrk_requests "$WORK/$name.$round.txt")
  printf '%-11s round %s  %9s req/s   p50 %8s   p99 %8s   errors %s   cpu/req %8s us\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p50 "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" \
    "$(wrk_errors "$WORK/$name.$round.txt")" \
    "$(awk -v c=$((after - before)) -v n="${requests:-0}" 'BEGIN { printf "%.0f", (n > 0 ? c / n : 0) }')"
}

# Resident memory of the server before and after LISTS concurrent lists (wrk -c64 stopped after
# LISTS answers by a small Lua counter of answers), from the server as it is after seeding and the checks
# above, each read after a pause for the answers in flight to go.
cat > "$WORK/count.lua" <<LUA
local answered = 0
wrk.headers["Cookie"] = "quorvalen_session=$COOKIE"
function response()
  answered = answered + 1
  if answered >= math.ceil($LISTS / $THREADS) then wrk.thread:stop() end
end
LUA
sleep 2
start_rss=$(rss_kib) start_anon=$(anon_kib)
"${WRK_PIN[@]}" wrk --timeout 30s -t"$THREADS" -c64 -d120s -s "$WORK/count.lua" "$URL$LIST" > "$WORK/rss.txt"
sleep 2
end_rss=$(rss_kib) end_anon=$(anon_kib)
echo "== resident memory: $((start_rss / 1024)) MiB before, $((end_rss / 1024)) MiB after" \
  "$(wrk_requests "$WORK/rss.txt") lists (change $(((end_rss - start_rss) / 1024)) MiB;" \
  "anonymous $((start_anon / 1024)) to $((end_anon / 1024)) MiB)"
echo "== load before: $(uptime)"
for round in $(seq "$ROUNDS"); do
  wait_idle peer_cpu_us
  run_case server server_cpu_us "$URL$LIST"
  wait_idle server_cpu_us
  run_case peer peer_cpu_us "$PEER$LIST"
  awk -v r="$round" -v a="$(wrk_rate "$WORK/server.$round.txt")" -v b="$(wrk_rate "$WORK/peer.$round.txt")" \
    'BEGIN { printf "        round %s  server/peer %.1fx\n", r, (b > 0 ? a / b : 0) }'
  wait_idle peer_cpu_us
  run_case server_page server_cpu_us "$URL$PAGE"
  wait_idle server_cpu_us
  run_case peer_page peer_cpu_us "$PEER$PAGE"
done

echo "== resident memory after the rounds: $(($(rss_kib) / 1024)) MiB"
echo "== load after: $(uptime)"
