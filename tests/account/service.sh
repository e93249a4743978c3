# Starts the local service for a test on a free port with a temporary data
# folder: sets SERVICE_ORIGIN, SERVICE_LOG, SERVICE_PID and a cleanup trap.
# Usage: source tests/account/service.sh [extra env assignments...]
# SERVICE_PORT picks the port (the desktop program talks to 127.0.0.1:3010).
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo/tests/support/wait.sh"
work=$(mktemp -d /tmp/quillory-account-XXXXXX)
port=${SERVICE_PORT:-$(node "$repo/tests/support/ports.mjs" free)}
SERVICE_ORIGIN="http://127.0.0.1:$port"
SERVICE_LOG="$work/service.log"
env QUILLORY_SERVICE_PORT="$port" QUILLORY_SERVICE_DATA="$work/data" "$@" \
  node --import "$repo/node_modules/tsx/dist/loader.mjs" "$repo/service/src/main.ts" >"$SERVICE_LOG" 2>&1 &
SERVICE_PID=$!
cleanup_service() {
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup_service EXIT
service_listens() {
  grep -q "listening on" "$SERVICE_LOG" 2>/dev/null && return 0
  kill -0 "$SERVICE_PID" 2>/dev/null && return 1
  cat "$SERVICE_LOG"
  echo "the local service ended before it listened on $SERVICE_ORIGIN" >&2
  exit 1
}
wait_until 30 "the local service listens on $SERVICE_ORIGIN" service_listens || { cat "$SERVICE_LOG"; exit 1; }
export SERVICE_ORIGIN SERVICE_LOG
