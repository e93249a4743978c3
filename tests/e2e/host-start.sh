#!/usr/bin/env bash
# Starts without a notification area and with the shortcut taken by another
# program: both are reported and the program runs on; closing its main window
# then ends it (no tray would be left to quit it).
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh

# Without a display the start stops with 101 and says why.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_DATA_DIR="$HOST_TMP/nodisplay" "$HOST_BIN" >"$HOST_TMP/nodisplay.log" 2>&1 || code=$?
[ "$code" = 101 ] || fail "a start without a display ended with $code"
grep -q "error while building the app" "$HOST_TMP/nodisplay.log" || fail "no start-up message without a display"
pass "a start without a display ends with 101"

# Another program holds Ctrl+Shift+Space: an instance of our own on a session
# bus of its own (on the same bus a second start would hand over and end).
other=$HOST_TMP/other
mkdir -p "$other/data"
{ read -r other_bus; read -r other_bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$other_bus QUILLORY_DATA_DIR=$other/data QUILLORY_AUTOMATION=1 QUILLORY_AUTOMATION_SOCKET=$other/automation.sock \
  "$HOST_BIN" >"$other/log" 2>&1 &
other_pid=$!
trap 'kill $other_pid $other_bus_pid 2>/dev/null; host_cleanup' EXIT
# Its automation socket opens once its set-up (which takes the shortcut) is done.
other_started() { [ -S "$other/automation.sock" ] || ! kill -0 "$other_pid" 2>/dev/null; }
wait_until 30 "the other instance opens its automation socket" other_started || true
[ -S "$other/automation.sock" ] || fail "the other instance did not start: $(cat "$other/log")"
! grep -q "HotKey already registered" "$other/log" || fail "the other instance did not get the shortcut: $(cat "$other/log")"

host_start
grep -q "HotKey already registered: shift+control+Space" "$HOST_LOG" || fail "the taken shortcut was not reported"
[ "$(host_window quick-add visible)" = false ] || fail "quick-add window missing"
[ "$(host_invoke main db_query '{"sql": "SELECT 2 AS two", "params": []}')" = '[{"two":2}]' ] ||
  fail "the bridge does not answer"
pass "a taken shortcut is reported and the program runs on"

host_close Quillory
host_wait_exit 10
[ "$HOST_EXIT" = 0 ] || fail "closing the main window without a tray ended with $HOST_EXIT"
pass "without a tray, closing the main window ends the program with 0"
