#!/usr/bin/env bash
# The interface shell in the real desktop program under Xvfb, signed in
# against the local service: the main window shows the app layout and runs
# the palette and the theme; a due reminder reaches the notification daemon
# on the test session bus; hiding the quick-add window and moving a note to
# the trash act on the calling window alone (the steps: tests/desktop/shell.mts).
# Screenshots of the main window and the palette in light and dark go to
# artifacts/. The program talks to the local service on 127.0.0.1:3010, so
# this test holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
source tests/account/desktop-session.sh

# A notification daemon, and a record of every notification sent to it.
/usr/lib/notification-daemon/notification-daemon >/dev/null 2>&1 &
SESSION_PIDS+=($!)
export NOTIFICATIONS_LOG=$HOST_TMP/notifications.log
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" >"$NOTIFICATIONS_LOG" 2>&1 &
SESSION_PIDS+=($!)
notifications_up() { gdbus introspect --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications >/dev/null 2>&1; }
wait_until 20 "the notification daemon answers on the bus" notifications_up || fail "the notification daemon did not start"

host_start
node --import tsx tests/desktop/shell.mts 9>&- || fail "the shell scenario failed"
