#!/usr/bin/env bash
# Load benchmark of sign-in and authenticated requests against the real server, beside the HTTP
# layer's plain route through the worker pool as the peer measured in the same run:
#   public GET /api/v1/auth/status (one SELECT), GET /api/v1/auth/verify by session cookie and
#   by API key (which writes last_used_at on every request), the peer's /api/ping-pool, each at
#   64 connections, ROUNDS times in turn; POST /api/v1/auth/login (Argon2 per request) last.
# DURATION=10s WRK_THREADS=4 ROUNDS=3 LOGIN=1; BUILD_DIR picks the build (default build-bench),
# SKIP_BUILD=1 uses it as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
ROUNDS=${ROUNDS:-3}
PEER_PORT=${PEER_PORT:-18942}
WORK=$(mktemp -d)
SERVER_PID= PEER_PID=
trap 'kill $SERVER_PID $PEER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
start_server
"$BUILD/bench/bench_server" "$PEER_PORT" "$WORK" 0 > "$WORK/peer.log" 2>&1 &
PEER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PEER_PORT") 2>/dev/null && break
  sleep 0.1
done

run_case() {  # name, then wrk arguments
  local name=$1
  shift
  wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency "$@" > "$WORK/$name.$round.txt"
  printf '%-14s round %s  %10s req/s   p99 %8s   errors %s\n' "$name" "$round" \
    "$(wrk_rate "$WORK/$name.$round.txt")" "$(wrk_p99 "$WORK/$name.$round.txt")" "$(wrk_errors "$WORK/$name.$round.txt")"
}

echo "== load before: $(uptime)"
for round in $(seq "$ROUNDS"); do
  run_case status "$URL/api/v1/auth/status"
  run_case cookie -H "Cookie: quorvalen_session=$COOKIE" "$URL/api/v1/auth/verify"
  run_case api_key -H "Authorization: Bearer $KEY" "$URL/api/v1/auth/verify"
  run_case peer_pool "http://127.0.0.1:$PEER_PORT/api/ping-pool"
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
  run_case login -s "$WORK/login.lua" "$URL/api/v1/auth/login"
fi

echo
echo "== best of $ROUNDS rounds (req/s), with the ratio to the peer of the same round"
for name in status cookie api_key; do
  best=0 best_round=1
  for round in $(seq "$ROUNDS"); do
    rate=$(wrk_rate "$WORK/$name.$round.txt")
    if awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate best_round=$round; fi
  done
  peer=$(wrk_rate "$WORK/peer_pool.$best_round.txt")
  printf '%-10s %10s req/s  p99 %8s   peer (same round) %10s req/s  p99 %8s   ratio %s\n' "$name" "$best" \
    "$(wrk_p99 "$WORK/$name.$best_round.txt")" "$peer" "$(wrk_p99 "$WORK/peer_pool.$best_round.txt")" \
    "$(awk -v a="$best" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
done
