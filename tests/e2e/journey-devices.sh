#!/usr/bin/env bash
# The journey on two devices: the real desktop program under Xvfb and the
# browser build in Debian's Chromium, signed into one account on the local
# service, from the first start to both devices editing offline and
# converging (tests/journeys/two-devices.mts says what it walks through).
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
[ -f app/dist/index.html ] || npm run build -w app
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

exec 9>/tmp/quillory-3010.lock
flock 9
SERVICE_PORT=3010 source tests/account/service.sh
source tests/account/desktop-sign-in.sh
trap 'host_cleanup; cleanup_service; [ -n "$KEYRING_PID" ] && kill "$KEYRING_PID" 2>/dev/null; true' EXIT
start_keyring
host_start

# The journey takes the service down and brings it back on the same data.
SERVICE_PID=$SERVICE_PID SERVICE_DATA=$work/data HOST_BIN=$HOST_BIN HOST_DATA=$HOST_DATA HOST_PID=$HOST_PID \
  QUILLORY_AUTOMATION_SOCKET=$HOST_SOCKET node node_modules/tsx/dist/cli.mjs tests/journeys/two-devices.mts ||
  fail "the journey on two devices failed"
