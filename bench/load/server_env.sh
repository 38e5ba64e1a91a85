# Sourced by the load scripts: builds the release server (and the HTTP-layer bench server), starts
# the real server with a bootstrap administrator in a folder of its own, signs in, and writes an
# API key. Expects ROOT (the tree) and WORK (a scratch folder); sets BUILD, PORT, URL,
# SERVER_PID, COOKIE and KEY.
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18941}
URL="http://127.0.0.1:$PORT"

# A warning fails the benchmarks' release build as it fails every other build (QV_WERROR): one
# that GCC finds only when optimising is a fault of the code like any other. It is given here so
# that a build folder configured earlier with it off is switched back on.
build_release() {
  if [ "${SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON \
      -DQV_WERROR=ON >/dev/null
    ninja -C "$BUILD" -j"${BUILD_JOBS:-2}" quorvalen-server bench_server >/dev/null
  fi
}

# SERVER_CPUS / WRK_CPUS (taskset lists, e.g. 0-5 and 6-7) keep the servers and the load
# generator on cores of their own; unset, nothing is pinned.
SERVER_PIN=() WRK_PIN=()
[ -n "${SERVER_CPUS:-}" ] && SERVER_PIN=(taskset -c "$SERVER_CPUS")
[ -n "${WRK_CPUS:-}" ] && WRK_PIN=(taskset -c "$WRK_CPUS")

start_server() {  # [build folder] [port] [work folder]: defaults BUILD, PORT, WORK
  local build=${1:-$BUILD} port=${2:-$PORT} work=${3:-$WORK}
  local url="http://127.0.0.1:$port"
  ulimit -n 65536 2>/dev/null || true
  mkdir -p "$work"
  APP_DATA_DIRECTORY="$work/data" TEMP_DIRECTORY="$work/tmp" USER_CONFIG_PATH="$work/config/userConfig.json" \
    AUTH_USERNAME=bench AUTH_PASSWORD="bench password" \
    "${SERVER_PIN[@]}" "$build/quorvalen-server" --port "$port" > "$work/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 300); do
    curl -sf "$url/api/v1/auth/status" >/dev/null 2>&1 && break
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$work/server.log"; exit 1; }
    sleep 0.1
  done
  LOGIN_BODY='{"username":"bench","password":"bench password"}'
  COOKIE=$(curl -s -D - -o /dev/null -H 'content-type: application/json' -d "$LOGIN_BODY" "$url/api/v1/auth/login" |
    sed -n 's/^set-cookie: quorvalen_session=\([^;]*\).*/\1/Ip' | tr -d '\r')
  [ -n "$COOKIE" ] || { echo "login failed"; cat "$work/server.log"; exit 1; }
  KEY=$(/usr/bin/python3 "$ROOT/bench/load/insert_api_key.py" "$work/data/fastapi.db")
  # A client uses its key again and again: the first use pays the one Argon2 verification, the
  # measured ones are what every later request costs.
  curl -sf -H "Authorization: Bearer $KEY" "$url/api/v1/auth/verify" >/dev/null
}

# A FastAPI peer under uvicorn with PEER_WORKERS workers (default 4) on 127.0.0.1:PEER_PORT, in a
# process group of its own so that its workers end with it (kill -- -$PEER_PID). Arguments: the
# app (module:attribute in bench/load), the log file, then VAR=value settings for the app. Sets
# PEER_PID and PEER (its URL); returns once it answers.
start_peer() {
  local app=$1 log=$2
  shift 2
  set -m
  env "$@" "${SERVER_PIN[@]}" /usr/bin/python3 -m uvicorn --app-dir "$ROOT/bench/load" "$app" \
    --workers "${PEER_WORKERS:-4}" --host 127.0.0.1 --port "$PEER_PORT" --log-level warning > "$log" 2>&1 &
  PEER_PID=$!
  set +m
  PEER="http://127.0.0.1:$PEER_PORT"
  for _ in $(seq 300); do
    curl -s -o /dev/null "$PEER/" 2>/dev/null && break
    kill -0 "$PEER_PID" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
}

# One measured case: wrk at 64 connections for DURATION (default 10s) with WRK_THREADS threads
# (default 4), pinned as WRK_CPUS says, writing <out>.txt (wrk's report) and <out>.cpu (the CPU
# time per answer, in microseconds, of what the cpu function reads: a process, or a peer's tree).
# Arguments: out, cpu function, then wrk's own (headers, the URL).
wrk_case() {
  local out=$1 cpu=$2 before after
  shift 2
  before=$($cpu)
  "${WRK_PIN[@]}" wrk --timeout 30s -t"${WRK_THREADS:-4}" -c64 -d"${DURATION:-10s}" --latency "$@" > "$out.txt"
  after=$($cpu)
  awk -v c=$((after - before)) -v n="$(wrk_requests "$out.txt")" 'BEGIN { printf "%.1f", (n > 0 ? c / n : 0) }' \
    > "$out.cpu"
}

# A process still busy with what a case left queued (a peer whose p99 is seconds goes on answering
# clients that are gone) would take the cores from the next case: wait until the one the cpu
# function reads has spent less than a twentieth of a core over half a second (30 s at most).
wait_idle() {  # cpu function
  local cpu=$1 a b
  for _ in $(seq 60); do
    a=$($cpu)
    sleep 0.5
    b=$($cpu)
    [ $((b - a)) -lt 25000 ] && return
  done
}

# CPU time (user + system) of a process and its children (a uvicorn parent and its workers).
group_cpu_us() {
  local total=0 p
  for p in $1 $(pgrep -P "$1"); do
    [ -r "/proc/$p/stat" ] && total=$((total + $(process_cpu_us "$p")))
  done
  echo "$total"
}

# CPU time (user + system) a process has used so far, in microseconds.
process_cpu_us() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.0f", ($12 + $13) * 1000000 / hz }' "/proc/$1/stat"
}

# "<req/s> <p99>" of a wrk report, and the count of answers that were errors (non-2xx, socket
# errors and time-outs).
wrk_rate() { awk '/Requests\/sec/ {print $2}' "$1"; }
wrk_p50() { awk '$1 == "50%" {print $2}' "$1"; }
wrk_p99() { awk '$1 == "99%" {print $2}' "$1"; }
wrk_requests() { awk '/requests in/ {print $1}' "$1"; }
wrk_errors() {
  awk '/Non-2xx/ {n += $NF} /Socket errors/ {gsub(",", ""); n += $4 + $6 + $8 + $10} END {print n + 0}' "$1"
}
