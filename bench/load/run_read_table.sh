#!/usr/bin/env bash
# Every read route of the benchmark table in one run, against the real server (release build) and
# one FastAPI + uvicorn peer (read_peer.py, 4 workers, built from the sign-in and deck-list peers)
# on the same SQLite rows with the same checks:
#   a static file, auth status, /verify by session cookie and by API key, the deck list by cookie
#   and by API key, one deck's page and the template list, at TABLE_DECKS decks (default 50);
#   the deck list by cookie at each count of DECK_COUNTS (default "10 50 200 1000"), the decks
#   seeded through the server's routes (seed_decks.py) up to each count in turn.
# Before each count's runs every answer is compared byte for byte between the two; then each case
# runs ROUNDS times at 64 connections, the server first in odd rounds and the peer first in even
# ones, each side waited idle before it starts. Each line gives req/s, p50, p99, errors and the CPU
# time per answer (user + system of the whole process, for the peer all its workers); the table at
# the end gives the median of the rounds for each case, the range of the CPU figure, and the peer's
# CPU per answer over the server's.
# DURATION=5s WRK_THREADS=2 ROUNDS=3 TABLE_DECKS=50 DECK_COUNTS="10 50 200 1000"; BUILD_DIR
# (default build-bench), SKIP_BUILD=1; SERVER_CPUS / WRK_CPUS pin the server and the peer, and wrk
# (e.g. SERVER_CPUS=2-5 WRK_CPUS=6-7). SEED_COPIES=1 makes the decks past the first 50 copies of
# them written straight into the database (seed_decks.py --copies), for counts such as 5,000 that
# would take many minutes through the routes.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-5s}
WRK_THREADS=${WRK_THREADS:-2}
ROUNDS=${ROUNDS:-3}
TABLE_DECKS=${TABLE_DECKS:-50}
DECK_COUNTS=${DECK_COUNTS:-10 50 200 1000}
PEER_PORT=${PEER_PORT:-18948}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID=
trap 'kill $SERVER_PID 2>/dev/null || true; [ -n "$PEER_PID" ] && kill -- -$PEER_PID 2>/dev/null || true
      wait $SERVER_PID $PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
start_server "$BUILD" "$PORT" "$WORK/this"
STATIC_FILE=/static/images/replaceable_template_image.png
start_peer read_peer:app "$WORK/peer.log" LIST_PEER_DB="$WORK/this/data/fastapi.db" \
  LIST_PEER_CONFIG="$WORK/this/config/userConfig.json" READ_PEER_STATIC="$ROOT/static"
server_cpu() { process_cpu_us "$SERVER_PID"; }
peer_cpu() { group_cpu_us "$PEER_PID"; }
LIST=/api/v1/ppt/presentation/all

# A case is "name path credential": the credential is none, cookie or key.
credential_args() {
  case $1 in
    cookie) echo "Cookie: quorvalen_session=$COOKIE" ;;
    key) echo "Authorization: Bearer $KEY" ;;
    *) echo "X-Bench: none" ;;
  esac
}

# The same bytes from both sides, or the comparison means nothing. Both are asked under the
# server's host name, which the template list writes into its preview links.
compare_case() {  # name path credential
  local header
  header=$(credential_args "$3")
  curl -sf -H "$header" -H "Host: 127.0.0.1:$PORT" "$URL$2" > "$WORK/$1.server.body"
  curl -sf -H "$header" -H "Host: 127.0.0.1:$PORT" "$PEER$2" > "$WORK/$1.peer.body"
  cmp -s "$WORK/$1.server.body" "$WORK/$1.peer.body" ||
    { echo "answers differ for $1 ($2):"; head -c 600 "$WORK/$1.server.body"; echo; head -c 600 "$WORK/$1.peer.body"
      echo; exit 1; }
  printf '%s %s bytes  ' "$1" "$(wc -c < "$WORK/$1.server.body")"
}

# Each worker of the peer checks the key's secret once (Argon2) and remembers it, as the server
# did on its first use: a short run of every case on both sides first, not counted.
warm_case() {  # name path credential
  local header
  header=$(credential_args "$3")
  wrk -t2 -c16 -d1s -H "$header" "$URL$2" > /dev/null
  wrk -t2 -c16 -d1s -H "$header" "$PEER$2" > /dev/null
}

print_line() {  # out name side
  printf '%-16s %-6s round %s  %9s req/s   p50 %8s   p99 %8s   errors %s   cpu/answer %8s us\n' "$2" "$3" "$round" \
    "$(wrk_rate "$1.txt")" "$(wrk_p50 "$1.txt")" "$(wrk_p99 "$1.txt")" "$(wrk_errors "$1.txt")" "$(cat "$1.cpu")"
}

measure_case() {  # name path credential
  local header side sides=(server peer)
  header=$(credential_args "$3")
  [ $((round % 2)) = 0 ] && sides=(peer server)
  for side in "${sides[@]}"; do
    wait_idle server_cpu
    wait_idle peer_cpu
    if [ "$side" = server ]; then
      wrk_case "$WORK/$1.server.$round" server_cpu -H "$header" "$URL$2"
    else
      wrk_case "$WORK/$1.peer.$round" peer_cpu -H "$header" "$PEER$2"
    fi
    print_line "$WORK/$1.$side.$round" "$1" "$side"
  done
}

CASES=()
run_cases() {  # case lines
  local line name path cred
  for line in "$@"; do read -r name path cred <<< "$line"; compare_case "$name" "$path" "$cred"; done
  echo
  for line in "$@"; do read -r name path cred <<< "$line"; warm_case "$name" "$path" "$cred"; done
  for round in $(seq "$ROUNDS"); do
    for line in "$@"; do read -r name path cred <<< "$line"; measure_case "$name" "$path" "$cred"; done
  done
  for line in "$@"; do read -r name _ _ <<< "$line"; CASES+=("$name"); done
}

echo "== load before: $(uptime)"
echo "== pinned: server and peer ${SERVER_CPUS:-no}, wrk ${WRK_CPUS:-no}; $ROUNDS rounds of $DURATION;" \
  "peer: $(/usr/bin/python3 -c 'import importlib.util as u; print("uvloop" if u.find_spec("uvloop") else "asyncio",
  "+", "httptools" if u.find_spec("httptools") else "h11")')"
for count in $DECK_COUNTS; do
  # seed_decks.py adds decks until the user has `count` of them.
  /usr/bin/python3 "$ROOT/bench/load/seed_decks.py" "$URL" "$COOKIE" "$WORK/this/data/fastapi.db" \
    "$count" ${SEED_COPIES:+--copies} > /dev/null
  echo "== $count decks"
  cases=("list_$count $LIST cookie")
  if [ "$count" = "$TABLE_DECKS" ]; then
    deck=$(curl -sf -b "quorvalen_session=$COOKIE" "$URL$LIST?include_slides=false" |
      /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])')
    cases=("static $STATIC_FILE none" "status /api/v1/auth/status none" "verify_cookie /api/v1/auth/verify cookie"
      "verify_key /api/v1/auth/verify key" "${cases[0]}" "list_${count}_key $LIST key"
      "page ${LIST%/all}/$deck cookie" "templates /api/v1/ppt/template/all cookie")
  fi
  run_cases "${cases[@]}"
done
echo "== load after: $(uptime)"

# The median of the rounds' figures in a file set, and their range.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
figures() {  # name side what: the rounds' values of one figure, one a line
  local round
  for round in $(seq "$ROUNDS"); do
    case $3 in
      cpu) cat "$WORK/$1.$2.$round.cpu"; echo ;;
      rate) wrk_rate "$WORK/$1.$2.$round.txt" ;;
      p99) wrk_p99 "$WORK/$1.$2.$round.txt" ;;
    esac
  done
}
# wrk writes 1.23ms, 456.78us or 1.20s; the median is taken in milliseconds.
in_ms() { awk '{ v = $1 + 0; if ($1 ~ /us$/) v /= 1000; else if ($1 ~ /[0-9]s$/ && $1 !~ /ms$/) v *= 1000; print v }'; }

echo
echo "| case | server CPU/answer (range) | req/s | p99 | peer CPU/answer (range) | req/s | p99 | CPU ratio | server us per deck |"
echo "|---|---|---|---|---|---|---|---|---|"
for name in "${CASES[@]}"; do
  row="| $name |"
  for side in server peer; do
    cpu=$(figures "$name" $side cpu | median)
    range="$(figures "$name" $side cpu | sort -g | head -1)-$(figures "$name" $side cpu | sort -g | tail -1)"
    row+=" $cpu us ($range) | $(figures "$name" $side rate | median) | $(figures "$name" $side p99 | in_ms | median) ms |"
    [ $side = server ] && server_median=$cpu || peer_median=$cpu
  done
  per_deck=
  [[ $name =~ ^list_([0-9]+)$ ]] && per_deck=$(awk -v c="$server_median" -v n="${BASH_REMATCH[1]}" 'BEGIN { printf "%.1f", c / n }')
  row+=" $(awk -v a="$peer_median" -v b="$server_median" 'BEGIN { printf "%.1fx", (b > 0 ? a / b : 0) }') | $per_deck |"
  echo "$row"
done
