#!/usr/bin/env bash
# Load benchmark of sign-in and authenticated requests against the real server, beside the HTTP
# layer's plain route through the worker pool as the peer measured in the same run:
#   public GET /api/v1/auth/status (one SELECT), GET /api/v1/auth/verify by session cookie and
#   by API key (which writes last_used_at on every request), the peer's /api/ping-pool, each at
#   64 connections, ROUNDS times in turn; POST /api/v1/auth/login (Argon2 per request) last.
# DURATION=10s WRK_THREADS=4 ROUNDS=3 LOGIN=1; BUILD_DIR picks the build (default build-bench),
# SKIP_BUILD=1 uses it as it is. COMPARE_BUILD_DIR=<another release build> starts that build's
# server too and runs every case against both, one after the other, in each round (an A/B on
# the same machine at the same time). SERVER_CPUS and WRK_CPUS pin the servers and wrk with
# taskset (e.g. SERVER_CPUS=0-5 WRK_CPUS=6-7).
# Each line gives req/s, p99, errors, the server's CPU time per answered request (user +
# system of the whole process, microseconds) and the 1-minute load average before the case.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-3}
PEER_PORT=${PEER_PORT:-18942}
COMPARE_PORT=${COMPARE_PORT:-18944}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID= COMPARE_PID=
trap 'kill $SERVER_PID $PEER_PID $COMPARE_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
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
"${SERVER_PIN[@]}" "$BUILD/bench/bench_server" "$PEER_PORT" "$WORK" 0 > "$WORK/peer.log" 2>&1 &
PEER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PEER_PORT") 2>/dev/null && break
  sleep 0.1
done

load1() { cut -d' ' -f1 /proc/loadavg; }

run_case() {  # name, server pid, then wrk arguments
  local name=$1 pid=$2 load cpu_before cpu_after requests
  shift 2
  load=$(load1)
  cpu_before=$(process_cpu_us "$pid")
  "${WRK_PIN[@]}" wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency "$@" > "$WORK/$name.$round.txt"
  cpu_after=$(process_cpu_us "$pid")
  requests=$(wrk_requests "$WORK/$name.$round.txt")
  awk -v c=$((cpu_after - cpu_before)) -v n="${requests:-0}" 'BEGIN { printf "%.1f", (n > 0 ? c / n : 0) }' \
    > "$WORK/$name.$round.cpu"
  printf '%-19s round %s  %10s req/s   p99 %8s   errors %s   cpu/req %6s us   load %s\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" \
    "$(wrk_errors "$WORK/$name.$round.txt")" "$(cat "$WORK/$name.$round.cpu")" "$load"
}

CASES=()
echo "== load before: $(uptime)"
echo "== servers: ${SERVERS[*]} (this: $BUILD${COMPARE_BUILD_DIR:+, base: $COMPARE_BUILD_DIR})," \
  "pinned: server ${SERVER_CPUS:-no}, wrk ${WRK_CPUS:-no}"
for round in $(seq "$ROUNDS"); do
  for kind in status cookie api_key; do
    for s in "${SERVERS[@]}"; do
      url_var=${s}_url cookie_var=${s}_cookie key_var=${s}_key pid_var=${s}_pid
      name=$kind
      [ ${#SERVERS[@]} -gt 1 ] && name="$kind.$s"
      case $kind in
        status) run_case "$name" "${!pid_var}" "${!url_var}/api/v1/auth/status" ;;
        cookie) run_case "$name" "${!pid_var}" -H "Cookie: quorvalen_session=${!cookie_var}" "${!url_var}/api/v1/auth/verify" ;;
        api_key) run_case "$name" "${!pid_var}" -H "Authorization: Bearer ${!key_var}" "${!url_var}/api/v1/auth/verify" ;;
      esac
      [ "$round" = 1 ] && CASES+=("$name")
    done
  done
  run_case peer_pool "$PEER_PID" "http://127.0.0.1:$PEER_PORT/api/ping-pool"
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
  run_case login "$this_pid" -s "$WORK/login.lua" "$this_url/api/v1/auth/login"
fi

echo
echo "== best of $ROUNDS rounds (req/s), with the ratio to the peer of the same round"
for name in "${CASES[@]}"; do
  best=0 best_round=1
  for round in $(seq "$ROUNDS"); do
    rate=$(wrk_rate "$WORK/$name.$round.txt")
    if awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate best_round=$round; fi
  done
  peer=$(wrk_rate "$WORK/peer_pool.$best_round.txt")
  printf '%-15s %10s req/s  p99 %8s  cpu/req %6s us   peer (same round) %10s req/s  p99 %8s  cpu/req %6s us   ratio %s\n' \
    "$name" "$best" "$(wrk_p99 "$WORK/$name.$best_round.txt")" "$(cat "$WORK/$name.$best_round.cpu")" \
    "$peer" "$(wrk_p99 "$WORK/peer_pool.$best_round.txt")" "$(cat "$WORK/peer_pool.$best_round.cpu")" \
    "$(awk -v a="$best" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
done
