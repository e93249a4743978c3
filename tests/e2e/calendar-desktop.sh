#!/usr/bin/env bash
# The planner screens in the real desktop program under Xvfb, signed in
# against the local service: the local backup lands in the XDG downloads
# folder as a valid file and the page says where it went; the calendar,
# notes, trash, settings and first-run pages are photographed in light and
# dark (artifacts/; the steps: tests/desktop/calendar.mts). The program talks
# to the service on 127.0.0.1:3010, so this test holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
source tests/account/desktop-session.sh QUILLORY_TEST_MINT=1

# The program saves downloads in a folder of this run's own.
export XDG_CONFIG_HOME=$HOST_TMP/config HOST_DOWNLOADS=$HOST_TMP/Downloads
mkdir -p "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$HOST_DOWNLOADS" >"$XDG_CONFIG_HOME/user-dirs.dirs"
# The program reads its zone from TZ; the other device plans in the same one.
export TZ=Europe/Berlin

host_start
node --import tsx tests/desktop/calendar.mts 9>&- || fail "the calendar scenario failed"
