#!/usr/bin/env bash
# Load benchmark of sign-in and authenticated requests against the real server: login, then an
# authenticated request (GET /api/v1/auth/verify) by session cookie and by API key, beside an
# unauthenticated public route as the baseline, each at 64 connections (login too, by default).
#
# The API-key run shows the per-process memory of verified keys: without it every request would
# pay one Argon2 verification (64 MiB, 3 passes), as each login does.
# BUILD_DIR picks the build (default: a release tree of its own); SKIP_BUILD=1 uses it as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${BUILD_DIR:-$ROOT/build-bench}
PORT=${PORT:-18941}
DURATION=${DURATION:-10s}
THREADS=${WRK_THREADS:-4}
LOGIN_CONNECTIONS=${LOGIN_CONNECTIONS:-64}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
  ninja -C "$BUILD" quorvalen-server >/dev/null
fi

WORK=$(mktemp -d)
trap 'kill $SERVER_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
ulimit -n 65536 2>/dev/null || true
APP_DATA_DIRECTORY="$WORK/data" TEMP_DIRECTORY="$WORK/tmp" USER_CONFIG_PATH="$WORK/config/userConfig.json" \
  AUTH_USERNAME=bench AUTH_PASSWORD="bench password" ASAN_OPTIONS=detect_leaks=0 \
  "$BUILD/quorvalen-server" --port "$PORT" > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 300); do
  curl -sf "http://127.0.0.1:$PORT/api/v1/auth/status" >/dev/null 2>&1 && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log"; exit 1; }
  sleep 0.1
done

BODY='{"username":"bench","password":"bench password"}'
COOKIE=$(curl -s -D - -o /dev/null -H 'content-type: application/json' -d "$BODY" \
  "http://127.0.0.1:$PORT/api/v1/auth/login" | sed -n 's/^set-cookie: quorvalen_session=\([^;]*\).*/\1/Ip' | tr -d '\r')
[ -n "$COOKIE" ] || { echo "login failed"; cat "$WORK/server.log"; exit 1; }

# An API key written as the server would (Argon2 hash of the secret); the server is not asked.
KEY=$(/usr/bin/python3 - "$WORK/data/fastapi.db" <<'PY'
import base64, datetime, secrets, sqlite3, sys
import argon2
db = sqlite3.connect(sys.argv[1])
(uid,) = db.execute('SELECT id FROM "user"').fetchone()
key_id = secrets.token_hex(8)
secret = base64.urlsafe_b64encode(secrets.token_bytes(40)).rstrip(b"=").decode()
fmt = lambda d: (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=d)).strftime("%Y-%m-%d %H:%M:%S.%f")
db.execute("INSERT INTO api_keys (id, secret_hash, user_id, created_by_id, label, created_at, expires_at) "
           "VALUES (?, ?, ?, ?, 'bench', ?, ?)", (key_id, argon2.PasswordHasher().hash(secret), uid, uid, fmt(0), fmt(30)))
db.commit()
print("sk-quorvalen-" + key_id + "." + secret)
PY
)

cat > "$WORK/login.lua" <<LUA
wrk.method = "POST"
wrk.body = '$BODY'
wrk.headers["Content-Type"] = "application/json"
LUA

URL="http://127.0.0.1:$PORT"
# A client uses its key again and again: the first use pays the one Argon2 verification, the
# measured ones are what every later request costs. (64 first uses at once would each run it.)
curl -sf -H "Authorization: Bearer $KEY" "$URL/api/v1/auth/verify" >/dev/null
echo "== authenticated by session cookie, 64 connections"
wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency -H "Cookie: quorvalen_session=$COOKIE" "$URL/api/v1/auth/verify" | tee "$WORK/cookie.txt"
echo "== authenticated by API key, 64 connections"
wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency -H "Authorization: Bearer $KEY" "$URL/api/v1/auth/verify" | tee "$WORK/key.txt"
echo "== baseline: public status without a session, 64 connections"
wrk --timeout 30s -t"$THREADS" -c64 -d"$DURATION" --latency "$URL/api/v1/auth/status" | tee "$WORK/public.txt"
# Last, since logins queued behind each other hold the workers for a while after wrk stops.
echo "== login (one Argon2 verification each), $LOGIN_CONNECTIONS connections"
wrk --timeout 30s -t"$THREADS" -c"$LOGIN_CONNECTIONS" -d"$DURATION" --latency -s "$WORK/login.lua" "$URL/api/v1/auth/login" | tee "$WORK/login.txt"

summary() {
  local f=$1
  local rps p99 non2xx
  rps=$(awk '/Requests\/sec/ {print $2}' "$f")
  p99=$(awk '$1 == "99%" {print $2}' "$f")
  non2xx=$(awk '/Non-2xx/ {print $NF}' "$f")
  printf '%-32s %12s req/s   p99 %8s   non-2xx %s\n' "$2" "$rps" "$p99" "${non2xx:-0}"
}
echo
echo "== summary"
summary "$WORK/login.txt" "login"
summary "$WORK/cookie.txt" "cookie"
summary "$WORK/key.txt" "api key"
summary "$WORK/public.txt" "public status"
