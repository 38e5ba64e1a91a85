#!/usr/bin/env bash
# STREAMS (100) Smart deck streams at once against a stand-in model that writes 3-slide decks
# slowly (bench/load/slow_deck_model.py: a 4-character piece every 5 ms), while wrk measures a plain request beside them; the
# same wrk run without the streams, just before, is the peer. Prints both p99s, their ratio,
# the server's resident memory (before, highest during the streams, after) and what the
# streams received.
# STREAMS=100 DURATION=20 WRK_THREADS=2; BUILD_DIR, SKIP_BUILD=1 as in run_auth_load.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
STREAMS=${STREAMS:-100}
DURATION=${DURATION:-20}
THREADS=${WRK_THREADS:-2}
PORT=${PORT:-18951}
MODEL_PORT=${MODEL_PORT:-18952}
WORK=$(mktemp -d)
SERVER_PID= MODEL_PID= DRIVER_PID= SAMPLER_PID=
trap 'kill $SAMPLER_PID $DRIVER_PID $SERVER_PID $MODEL_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
. "$ROOT/bench/load/server_env.sh"

build_release
/usr/bin/python3 "$ROOT/bench/load/slow_deck_model.py" "$MODEL_PORT" > "$WORK/model.log" 2>&1 &
MODEL_PID=$!

ulimit -n 65536 2>/dev/null || true
APP_DATA_DIRECTORY="$WORK/data" TEMP_DIRECTORY="$WORK/tmp" USER_CONFIG_PATH="$WORK/config/userConfig.json" \
  DISABLE_AUTH=true CAN_CHANGE_KEYS=false DISABLE_IMAGE_GENERATION=true \
  LLM=custom CUSTOM_LLM_URL="http://127.0.0.1:$MODEL_PORT/v1" CUSTOM_MODEL=fake-model \
  "$BUILD/quorvalen-server" --port "$PORT" > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 600); do
  curl -sf "$URL/api/v1/auth/status" >/dev/null 2>&1 && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$SERVER_PID/status"; }
plain() { wrk --timeout 10s -t"$THREADS" -c16 -d"$1s" --latency "$URL/api/v1/auth/status" > "$2"; }

echo "== load before: $(uptime)"
plain 5 "$WORK/warmup.txt"
plain 10 "$WORK/alone.txt"
RSS_BEFORE=$(rss_kb)

/usr/bin/python3 "$ROOT/bench/load/smart_streams.py" "$PORT" "$WORK/data/fastapi.db" \
  --streams "$STREAMS" --duration "$DURATION" > "$WORK/driver.log" 2>&1 &
DRIVER_PID=$!
for _ in $(seq 600); do
  grep -q "streams open" "$WORK/driver.log" 2>/dev/null && break
  kill -0 "$DRIVER_PID" 2>/dev/null || { cat "$WORK/driver.log"; exit 1; }
  sleep 0.1
done
( while :; do rss_kb; sleep 0.5; done ) > "$WORK/rss.txt" 2>/dev/null &
SAMPLER_PID=$!
plain 10 "$WORK/beside.txt"
wait "$DRIVER_PID" || true
DRIVER_PID=
kill $SAMPLER_PID 2>/dev/null || true
SAMPLER_PID=
RSS_PEAK=$(sort -n "$WORK/rss.txt" | tail -1)
sleep 2
RSS_AFTER=$(rss_kb)
echo "== load after: $(uptime)"

ALONE=$(wrk_p99 "$WORK/alone.txt") BESIDE=$(wrk_p99 "$WORK/beside.txt")
echo "plain request alone:          $(wrk_rate "$WORK/alone.txt") req/s, p99 $ALONE, errors $(wrk_errors "$WORK/alone.txt")"
echo "plain request beside streams: $(wrk_rate "$WORK/beside.txt") req/s, p99 $BESIDE, errors $(wrk_errors "$WORK/beside.txt")"
/usr/bin/python3 - "$ALONE" "$BESIDE" <<'PY'
import sys
def ms(t):
    for unit, f in (("us", 1e-3), ("ms", 1.0), ("s", 1e3)):
        if t.endswith(unit) and t[: -len(unit)].replace(".", "", 1).isdigit():
            return float(t[: -len(unit)]) * f
    return float("nan")
a, b = (ms(t) for t in sys.argv[1:3])
print(f"p99 beside / alone: {b / a:.2f}")
PY
echo "server RSS: ${RSS_BEFORE} kB before, ${RSS_PEAK} kB highest with the streams, ${RSS_AFTER} kB after"
echo "streams: $(tail -1 "$WORK/driver.log")"
grep -c "SSE stream failed" "$WORK/server.log" | sed 's/^/stream failures in the server log: /' || true
