#!/usr/bin/env bash
# The journey on two devices: the real desktop program under Xvfb and the
# browser build in Debian's Chromium, signed into one account on the local
# service, from the first start to both devices editing offline and
# converging (tests/journeys/two-devices.mts says what it walks through).
# Usage: journey-devices.sh [journey.mts] (`make journeys` runs the longer
# tests/journeys/two-devices-more.mts on the same set-up).
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
journey=${1:-tests/journeys/two-devices.mts}
set --  # the sourced helpers below read their own arguments
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
[ -f app/dist/index.html ] || npm run build -w app
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

source tests/account/desktop-session.sh
# The program saves downloads in a folder of this run's own.
export XDG_CONFIG_HOME=$HOST_TMP/config
HOST_DOWNLOADS=$HOST_TMP/Downloads
mkdir -p "$XDG_CONFIG_HOME" "$HOST_DOWNLOADS"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$HOST_DOWNLOADS" >"$XDG_CONFIG_HOME/user-dirs.dirs"
host_start

# The journey takes the service down and brings it back on the same data.
# The port's lock stays with this shell (9>&-): a service the journey starts
# again must not inherit it, or one left behind would hold it for good.
SERVICE_PID=$SERVICE_PID SERVICE_DATA=$work/data HOST_DOWNLOADS=$HOST_DOWNLOADS node --import tsx "$journey" 9>&- ||
  fail "the journey on two devices failed ($journey)"
