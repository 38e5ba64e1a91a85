#!/usr/bin/env bash
# Load benchmark of sign-in and authenticated requests against the real server (release build)
# and a FastAPI + uvicorn peer (auth_peer.py, 4 workers) on the same SQLite rows doing the same
# checks, with the same answer bytes (compared before the runs):
#   public GET /api/v1/auth/status (one SELECT), GET /api/v1/auth/verify by session cookie and
#   by API key (which writes last_used_at on every request), each at 64 connections against the
#   server and then the peer, ROUNDS times in turn; POST /api/v1/auth/login (Argon2 per request)
#   last, against the server only.
# DURATION=10s WRK_THREADS=4 ROUNDS=3 LOGIN=1; BUILD_DIR picks the build (default build-bench),
# SKIP_BUILD=1 uses it as it is. COMPARE_BUILD_DIR=<another release build> starts that build's
# server too and runs every case against both, one after the other, in each round (an A/B on
# the same machine at the same time). SERVER_CPUS and WRK_CPUS pin the servers and wrk with
# taskset (e.g. SERVER_CPUS=0-5 WRK_CPUS=6-7).
# Each line gives req/s, p99, errors, the CPU time per answered request (user + system of the
# whole process, for the peer all its workers, microseconds) and the 1-minute load average
# before the case.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-10s}
WRK_THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-3}
PEER_PORT=${PEER_PORT:-18942}
COMPARE_PORT=${COMPARE_PORT:-18944}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID= COMPARE_PID=
# Each server is waited for before its folder goes: one still writing its database would leave it.
trap 'kill $SERVER_PID $COMPARE_PID 2>/dev/null || true; [ -n "$PEER_PID" ] && kill -- -$PEER_PID 2>/dev/null || true
      wait $SERVER_PID $COMPARE_PID $PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
# Servers under test: "this" (BUILD_DIR) and, with COMPARE_BUILD_DIR, "base".
SERVERS=(this)
if [ -n "${COMPARE_BUILD_DIR:-}" ]; then
  start_server "$COMPARE_BUILD_DIR" "$COMPARE_PORT" "$WORK/base"
  COMPARE_PID=$SERVER_PID base_url="http://127.0.0.1:$COMPARE_PORT" base_cookie=$COOKIE base_key=$KEY base_pid=$SERVER_PID
  SERVERS=(base this)
fi
start_server "$BUILD" "$PORT" "$WORK/this"
this_url=$URL this_cookie=$COOKIE this_key=$KEY this_pid=$SERVER_PID
start_peer auth_peer:app "$WORK/peer.log" LIST_PEER_DB="$WORK/this/data/fastapi.db" \
  LIST_PEER_CONFIG="$WORK/this/config/userConfig.json"
peer_url=$PEER peer_cookie=$this_cookie peer_key=$this_key

# The same bytes from both for every case, or the comparison means nothing; a key whose secret
# is wrong is refused by both.
last=${this_key: -1}
bad_key="${this_key%?}$([ "$last" = A ] && echo B || echo A)"
for s in this peer; do
  url_var=${s}_url
  curl -sf "${!url_var}/api/v1/auth/status" > "$WORK/$s.status.json"
  curl -sf -b "quorvalen_session=$this_cookie" "${!url_var}/api/v1/auth/verify" > "$WORK/$s.cookie.json"
  curl -sf -H "Authorization: Bearer $this_key" "${!url_var}/api/v1/auth/verify" > "$WORK/$s.api_key.json"
  curl -s -o /dev/null -w '%{http_code}\n' -H "Authorization: Bearer $bad_key" "${!url_var}/api/v1/auth/verify" \
    > "$WORK/$s.bad_key.json"
done
for kind in status cookie api_key bad_key; do
  cmp -s "$WORK/this.$kind.json" "$WORK/peer.$kind.json" ||
    { echo "answers differ for $kind:"; cat "$WORK/this.$kind.json"; echo; cat "$WORK/peer.$kind.json"; echo; exit 1; }
done
echo "== answers equal: status $(cat "$WORK/this.status.json"), verify $(cat "$WORK/this.api_key.json")," \
  "a wrong secret $(cat "$WORK/this.bad_key.json")"

load1() { cut -d' ' -f1 /proc/loadavg; }

run_case() {  # name, cpu function, then wrk arguments
  local name=$1 load
  load=$(load1)
  wrk_case "$WORK/$name.$round" "$2" "${@:3}"
  printf '%-19s round %s  %10s req/s   p99 %8s   errors %s   cpu/req %6s us   load %s\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" \
    "$(wrk_errors "$WORK/$name.$round.txt")" "$(cat "$WORK/$name.$round.cpu")" "$load"
}

# Every worker of the peer checks the key's secret once (Argon2) and remembers it, as the server
# did on its first use above: a short run of each case on both sides, not counted.
for s in "${SERVERS[@]}" peer; do
  url_var=${s}_url cookie_var=${s}_cookie key_var=${s}_key
  wrk -t2 -c16 -d2s "${!url_var}/api/v1/auth/status" > /dev/null
  wrk -t2 -c16 -d2s -H "Cookie: quorvalen_session=${!cookie_var}" "${!url_var}/api/v1/auth/verify" > /dev/null
  wrk -t2 -c16 -d2s -H "Authorization: Bearer ${!key_var}" "${!url_var}/api/v1/auth/verify" > /dev/null
done

this_cpu() { process_cpu_us "$this_pid"; }
base_cpu() { process_cpu_us "$base_pid"; }
peer_cpu() { group_cpu_us "$PEER_PID"; }

CASES=()
SERVERS+=(peer)
echo "== load before: $(uptime)"
echo "== servers: ${SERVERS[*]} (this: $BUILD${COMPARE_BUILD_DIR:+, base: $COMPARE_BUILD_DIR})," \
  "pinned: server ${SERVER_CPUS:-no}, wrk ${WRK_CPUS:-no}"
for round in $(seq "$ROUNDS"); do
  for kind in status cookie api_key; do
    for s in "${SERVERS[@]}"; do
      url_var=${s}_url cookie_var=${s}_cookie key_var=${s}_key
      name="$kind.$s"
      case $kind in
        status) run_case "$name" "${s}_cpu" "${!url_var}/api/v1/auth/status" ;;
        cookie) run_case "$name" "${s}_cpu" -H "Cookie: quorvalen_session=${!cookie_var}" "${!url_var}/api/v1/auth/verify" ;;
        api_key) run_case "$name" "${s}_cpu" -H "Authorization: Bearer ${!key_var}" "${!url_var}/api/v1/auth/verify" ;;
      esac
      [ "$round" = 1 ] && [ "$s" != peer ] && CASES+=("$name")
    done
  done
done
echo "== load after: $(uptime)"

if [ "${LOGIN:-1}" = 1 ]; then
  # Last, since logins queued behind each other hold the workers for a while after wrk stops.
  cat > "$WORK/login.lua" <<LUA
wrk.method = "POST"
wrk.body = '$LOGIN_BODY'
wrk.headers["Content-Type"] = "application/json"
LUA
  round=1
  run_case login this_cpu -s "$WORK/login.lua" "$this_url/api/v1/auth/login"
fi

echo
echo "== best of $ROUNDS rounds (req/s), with the ratio to the peer's same case in the same round"
for name in "${CASES[@]}"; do
  kind=${name%%.*}
  best=0 best_round=1
  for round in $(seq "$ROUNDS"); do
    rate=$(wrk_rate "$WORK/$name.$round.txt")
    if awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate best_round=$round; fi
  done
  peer=$(wrk_rate "$WORK/$kind.peer.$best_round.txt")
  printf '%-15s %10s req/s  p99 %8s  cpu/req %6s us   peer (same round) %10s req/s  p99 %8s  cpu/req %6s us   ratio %s\n' \
    "$name" "$best" "$(wrk_p99 "$WORK/$name.$best_round.txt")" "$(cat "$WORK/$name.$best_round.cpu")" \
    "$peer" "$(wrk_p99 "$WORK/$kind.peer.$best_round.txt")" "$(cat "$WORK/$kind.peer.$best_round.cpu")" \
    "$(awk -v a="$best" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
done
