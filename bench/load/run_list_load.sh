#!/usr/bin/env bash
# Load benchmark of the deck list, GET /api/v1/ppt/presentation/all, and of one deck's page,
# GET /api/v1/ppt/presentation/{id}, against the real server
# (release build) and a FastAPI + uvicorn peer (list_peer.py, 4 workers) on the same SQLite
# rows, with the same session-cookie and API-key checks and the same answer bytes (checked
# before the runs). seed_decks.py makes the decks of varied real template layouts through the
# server's routes. Then wrk at 64 connections against the server and the peer in turn, ROUNDS
# times, by cookie and by API key; each line gives req/s, p50, p99, errors and the CPU time per
# answer of the whole process (for the peer: all its workers), and per deck listed. Between the
# first list size and the rounds, the server's resident memory before and after LISTS lists
# (default 2,000) at 64 connections.
# DECKS is one size or several in ascending order ("10 50 200 1000 5000"): the same server's list
# grows from one to the next, and every size is measured beside the peer (PEER_MAX_DECKS, default
# 1000, is the largest the peer is run on: at 5,000 one of its answers takes seconds). SEED=copies
# makes the first 50 decks through the routes and the rest as copies of them written straight
# into the database ("seeded decks"); SEED=routes (the default for a single size of 50 or fewer)
# makes every deck through the routes.
# DURATION=10s WRK_THREADS=4 ROUNDS=3 DECKS=50 LISTS=2000 KEY_CASES=1 (0: cookie only); BUILD_DIR
# (default build-bench), SKIP_BUILD=1; SERVER_CPUS / WRK_CPUS pin the servers and wrk (taskset lists).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-3}
DECKS=${DECKS:-50}
LISTS=${LISTS:-2000}
KEY_CASES=${KEY_CASES:-1}
PEER_MAX_DECKS=${PEER_MAX_DECKS:-1000}
PEER_PORT=${PEER_PORT:-18946}
read -r -a SIZES <<< "$DECKS"
largest=${SIZES[${#SIZES[@]}-1]}
SEED=${SEED:-$([ "${#SIZES[@]}" = 1 ] && [ "$largest" -le 50 ] && echo routes || echo copies)}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID=
trap 'kill $SERVER_PID 2>/dev/null || true; [ -n "$PEER_PID" ] && kill -- -$PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
start_server "$BUILD" "$PORT" "$WORK/this"
LIST=/api/v1/ppt/presentation/all
DB_FILE="$WORK/this/data/fastapi.db"
seed() {  # decks
  /usr/bin/python3 "$ROOT/bench/load/seed_decks.py" "$URL" "$COOKIE" "$DB_FILE" "$1" \
    $([ "$SEED" = copies ] && echo --copies) >/dev/null
}
seed "${SIZES[0]}"

# The peer in a process group of its own, so that its workers end with it.
set -m
LIST_PEER_DB="$DB_FILE" LIST_PEER_CONFIG="$WORK/this/config/userConfig.json" \
  "${SERVER_PIN[@]}" /usr/bin/python3 -m uvicorn --app-dir "$ROOT/bench/load" list_peer:app --workers 4 \
  --host 127.0.0.1 --port "$PEER_PORT" --log-level warning > "$WORK/peer.log" 2>&1 &
PEER_PID=$!
set +m
PEER="http://127.0.0.1:$PEER_PORT"
for _ in $(seq 200); do
  curl -s -o /dev/null "$PEER$LIST" 2>/dev/null && break
  sleep 0.1
done
COOKIE_HEADER="Cookie: quorvalen_session=$COOKIE"
KEY_HEADER="Authorization: Bearer $KEY"
# Each process checks the key's secret once (Argon2; the peer's four workers each); the measured
# requests are the ones after.
for _ in $(seq 16); do curl -sf -o /dev/null -H "$KEY_HEADER" "$PEER$LIST?include_slides=false"; done

# The same bytes from both, by cookie and by key, or the comparison means nothing.
compare_lists() {
  local query header
  for query in "" "?include_slides=false"; do
    for header in "$COOKIE_HEADER" "$KEY_HEADER"; do
      curl -sf -H "$header" "$URL$LIST$query" > "$WORK/server.json"
      curl -sf -H "$header" "$PEER$LIST$query" > "$WORK/peer.json"
      cmp -s "$WORK/server.json" "$WORK/peer.json" || { echo "answers differ for '$query' (${header%%:*})"; exit 1; }
    done
  done
}
compare_lists
echo "== answers equal: $(wc -c < "$WORK/server.json") bytes without slides, $(curl -sf -H "$COOKIE_HEADER" \
  "$URL$LIST" | wc -c) bytes with the first slides, ${SIZES[0]} decks, by cookie and by API key"
# One deck's page (the editor's read of a deck): the first listed deck, every slide of it.
PAGE="$LIST"
PAGE="${PAGE%/all}/$(/usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])' < "$WORK/server.json")"
curl -sf -H "$COOKIE_HEADER" "$URL$PAGE" > "$WORK/server_page.json"
curl -sf -H "$COOKIE_HEADER" "$PEER$PAGE" > "$WORK/peer_page.json"
cmp -s "$WORK/server_page.json" "$WORK/peer_page.json" || { echo "answers differ for $PAGE"; exit 1; }
echo "== one deck's page equal: $(wc -c < "$WORK/server_page.json") bytes"

peer_cpu_us() { group_cpu_us "$PEER_PID"; }
server_cpu_us() { process_cpu_us "$SERVER_PID"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }
# Private memory (heap, SQLite's page caches) apart from file pages mapped in, which are the
# kernel's page cache of the database file, shared and dropped under pressure.
anon_kib() { awk '/^RssAnon/ {print $2}' "/proc/$SERVER_PID/status"; }
run_case() {  # name, cpu function, url, header, decks listed (0: a page)
  local name=$1 cpu=$2 url=$3 header=$4 decks=$5 before after requests
  before=$($cpu)
  "${WRK_PIN[@]}" wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency \
    -H "$header" "$url" > "$WORK/$name.$round.txt"
  after=$($cpu)
  requests=$(wrk_requests "$WORK/$name.$round.txt")
  printf '%-16s round %s  %9s req/s   p50 %8s   p99 %8s   errors %s   cpu/req %8s us%s\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p50 "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" \
    "$(wrk_errors "$WORK/$name.$round.txt")" \
    "$(awk -v c=$((after - before)) -v n="${requests:-0}" 'BEGIN { printf "%.0f", (n > 0 ? c / n : 0) }')" \
    "$(awk -v c=$((after - before)) -v n="${requests:-0}" -v d="$decks" \
      'BEGIN { if (d > 0 && n > 0) printf "   per deck %.1f us", c / n / d }')"
  echo "$(((after - before) / ${requests:-1}))" > "$WORK/$name.$round.cpu"
}

ratio() {  # server case, peer case: the CPU per answer of the peer over the server's
  awk -v a="$(cat "$WORK/$1.$round.cpu")" -v b="$(cat "$WORK/$2.$round.cpu")" \
    'BEGIN { printf "%.1fx", (a > 0 ? b / a : 0) }'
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
first=1
for decks in "${SIZES[@]}"; do
  if [ "$first" != 1 ]; then
    seed "$decks"
    compare_lists
  fi
  echo "== $decks decks ($SEED): the answer is $(curl -sf -H "$COOKIE_HEADER" "$URL$LIST" | wc -c) bytes"
  with_peer=$([ "$decks" -le "$PEER_MAX_DECKS" ] && echo 1 || echo 0)
  for round in $(seq "$ROUNDS"); do
    wait_idle peer_cpu_us
    run_case "server.$decks" server_cpu_us "$URL$LIST" "$COOKIE_HEADER" "$decks"
    if [ "$with_peer" = 1 ]; then
      wait_idle server_cpu_us
      run_case "peer.$decks" peer_cpu_us "$PEER$LIST" "$COOKIE_HEADER" "$decks"
      echo "                 round $round  peer/server CPU per answer, cookie: $(ratio "server.$decks" "peer.$decks")"
    fi
    if [ "$KEY_CASES" = 1 ]; then
      wait_idle peer_cpu_us
      run_case "server_key.$decks" server_cpu_us "$URL$LIST" "$KEY_HEADER" "$decks"
      if [ "$with_peer" = 1 ]; then
        wait_idle server_cpu_us
        run_case "peer_key.$decks" peer_cpu_us "$PEER$LIST" "$KEY_HEADER" "$decks"
        echo "                 round $round  peer/server CPU per answer, API key: $(ratio "server_key.$decks" "peer_key.$decks")"
      fi
    fi
    if [ "$first" = 1 ]; then
      wait_idle peer_cpu_us
      run_case server_page server_cpu_us "$URL$PAGE" "$COOKIE_HEADER" 0
      wait_idle server_cpu_us
      run_case peer_page peer_cpu_us "$PEER$PAGE" "$COOKIE_HEADER" 0
      echo "                 round $round  peer/server CPU per answer, one deck's page: $(ratio server_page peer_page)"
    fi
  done
  first=0
done

echo "== resident memory after the rounds: $(($(rss_kib) / 1024)) MiB"
echo "== load after: $(uptime)"
