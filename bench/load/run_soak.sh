#!/usr/bin/env bash
# Soak of the real server: mixed authenticated load at 64 connections for DURATION (60 s) beside
# STREAMS (1,000) open event streams, then checks that
#   - no answer was an error (non-2xx, socket error or time-out) and no stream was ended early;
#   - resident memory stays within 10% of its level after WARMUP seconds of the soak;
#   - the open file descriptors come back to their level before the streams opened.
# The streams are administrator model pulls from a stand-in model server that never finishes
# (bench/load/slow_model_pull.py); the load cycles through GET /api/v1/auth/verify by cookie and
# by API key (each of which writes last_used_at), GET /api/v1/auth/status with a cookie, and the
# owner-scoped GET /api/v1/ppt/themes/all by cookie and by API key.
# DURATION=60 STREAMS=1000 WARMUP=10 WRK_THREADS=4; BUILD_DIR, SKIP_BUILD=1 as in run_auth_load.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
DURATION=${DURATION:-60}
STREAMS=${STREAMS:-1000}
WARMUP=${WARMUP:-10}
THREADS=${WRK_THREADS:-4}
MODEL_PORT=${MODEL_PORT:-18943}
WORK=$(mktemp -d)
SERVER_PID= MODEL_PID= OPENER_PID= SAMPLER_PID=
trap 'kill $SAMPLER_PID $OPENER_PID $SERVER_PID $MODEL_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
/usr/bin/python3 "$ROOT/bench/load/slow_model_pull.py" "$MODEL_PORT" > "$WORK/model.log" 2>&1 &
MODEL_PID=$!
start_server

cat > "$WORK/mixed.lua" <<'LUA'
local requests = {}
local i = 0
init = function(args)
  local cookie = { ["Cookie"] = "quorvalen_session=" .. args[1] }
  local key = { ["Authorization"] = "Bearer " .. args[2] }
  requests = {
    wrk.format("GET", "/api/v1/auth/verify", cookie),
    wrk.format("GET", "/api/v1/auth/verify", key),
    wrk.format("GET", "/api/v1/auth/status", cookie),
    wrk.format("GET", "/api/v1/ppt/themes/all", cookie),
    wrk.format("GET", "/api/v1/ppt/themes/all", key),
  }
end
request = function()
  i = i % #requests + 1
  return requests[i]
end
LUA
mixed() {  # seconds, report file
  wrk --timeout 10s -t"$THREADS" -c64 -d"$1s" --latency -s "$WORK/mixed.lua" "$URL" -- "$COOKIE" "$KEY" > "$2"
}
fds() { ls "/proc/$SERVER_PID/fd" | wc -l; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }

echo "== load before: $(uptime)"
# A short warm-up first, so that the database pools are at their working size when the file
# descriptors are counted.
mixed 5 "$WORK/warmup.txt"
sleep 1
FDS_BEFORE=$(fds)

/usr/bin/python3 "$ROOT/bench/load/open_streams.py" "$PORT" "$STREAMS" --method POST \
  --path "/api/v1/ppt/ollama/models/pull?model_name=soak&ollama_url=http://127.0.0.1:$MODEL_PORT" \
  --header "Cookie: quorvalen_session=$COOKIE" > "$WORK/opener.log" 2>&1 &
OPENER_PID=$!
for _ in $(seq 600); do
  grep -q "streams open" "$WORK/opener.log" 2>/dev/null && break
  kill -0 "$OPENER_PID" 2>/dev/null || break
  sleep 0.1
done
OPENED=$(awk '/streams open/ {print $1}' "$WORK/opener.log")
FDS_STREAMS=$(fds)
echo "streams open: ${OPENED:-0} of $STREAMS; server fds: $FDS_BEFORE before, $FDS_STREAMS with the streams"

( while :; do echo "$(date +%s) $(rss_kb) $(fds)"; sleep 1; done ) > "$WORK/samples.txt" 2>/dev/null &
SAMPLER_PID=$!
mixed "$DURATION" "$WORK/soak.txt"
kill $SAMPLER_PID 2>/dev/null || true
SAMPLER_PID=
cat "$WORK/soak.txt"

kill -TERM "$OPENER_PID"
wait "$OPENER_PID" || true
OPENER_PID=
EARLY=$(awk '/ended early/ {print $1}' "$WORK/opener.log")
FDS_AFTER=$(fds)
for _ in $(seq 100); do
  [ "$FDS_AFTER" -le "$FDS_BEFORE" ] && break
  sleep 0.1
  FDS_AFTER=$(fds)
done
echo "== load after: $(uptime)"

ERRORS=$(wrk_errors "$WORK/soak.txt")
read -r RSS_WARM RSS_MIN RSS_MAX FDS_MIN FDS_MAX SAMPLES < <(awk -v warm="$WARMUP" '
  NR == 1 { t0 = $1 }
  $1 - t0 >= warm {
    if (!n) { warm_rss = $2; min = $2; max = $2; fmin = $3; fmax = $3 }
    n++; if ($2 < min) min = $2; if ($2 > max) max = $2; if ($3 < fmin) fmin = $3; if ($3 > fmax) fmax = $3
  }
  END { print warm_rss + 0, min + 0, max + 0, fmin + 0, fmax + 0, n + 0 }' "$WORK/samples.txt")

echo
echo "== soak summary ($DURATION s, 64 connections, $STREAMS streams)"
echo "requests: $(awk '/requests in/ {print $1}' "$WORK/soak.txt"), $(wrk_rate "$WORK/soak.txt") req/s, p99 $(wrk_p99 "$WORK/soak.txt"), error answers: $ERRORS"
echo "streams: ${OPENED:-0} opened, ${EARLY:-?} ended early"
echo "RSS after ${WARMUP}s warm-up: ${RSS_WARM} kB; then min ${RSS_MIN} kB, max ${RSS_MAX} kB over $SAMPLES samples"
echo "fds: $FDS_BEFORE before the streams, $FDS_STREAMS with them, $FDS_MIN-$FDS_MAX during the soak, $FDS_AFTER after"

FAIL=0
[ "${OPENED:-0}" = "$STREAMS" ] || { echo "FAIL: not every stream opened"; FAIL=1; }
[ "${EARLY:-1}" = 0 ] || { echo "FAIL: streams ended early"; FAIL=1; }
[ "$ERRORS" = 0 ] || { echo "FAIL: error answers"; FAIL=1; }
awk -v w="$RSS_WARM" -v lo="$RSS_MIN" -v hi="$RSS_MAX" 'BEGIN { exit !(w > 0 && hi <= w * 1.10 && lo >= w * 0.90) }' ||
  { echo "FAIL: resident memory moved more than 10% after warm-up"; FAIL=1; }
[ "$FDS_AFTER" -le "$FDS_BEFORE" ] || { echo "FAIL: file descriptors left open ($FDS_AFTER > $FDS_BEFORE)"; FAIL=1; }
[ "$FAIL" = 0 ] && echo "PASS"
exit "$FAIL"
