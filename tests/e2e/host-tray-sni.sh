#!/usr/bin/env bash
# The tray icon where the notification area speaks StatusNotifierItem
# (KDE, GNOME's AppIndicator support, XFCE, waybar): against a stand-in
# notification area on a private session bus, the icon registers, a left
# click (Activate) opens the main window, and its menu offers open, quick add
# and quit. (The XEmbed tray is tested by host-windows.sh.)
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh
STANDIN=${STANDIN:-$HOST_ROOT/build/host-test-tools/tray_host_standin}
[ -x "$STANDIN" ] || fail "missing $STANDIN: build first"

bus=$(host_private_bus)
DBUS_SESSION_BUS_ADDRESS=$bus "$STANDIN" >"$HOST_TMP/standin.log" 2>&1 &
standin_pid=$!
trap 'kill $standin_pid 2>/dev/null; host_cleanup' EXIT
wait_until 5 "the stand-in notification area is ready" grep -q ready "$HOST_TMP/standin.log" || fail "the stand-in notification area did not start"
area() {  # method [argument]
  gdbus call --address "$bus" --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method "ai.fenwater.quillory.test.TrayHostStandIn.$1" ${2:+"$2"}
}

host_start DBUS_SESSION_BUS_ADDRESS="$bus"
[ "$(area Items)" != "(@as [],)" ] || fail "the icon did not register"
[ "$(host_tray embedded)" = true ] || fail "tray not shown"
[ "$(area Layout)" = "(['Open Quillory', 'Quick Add', '-', 'Quit Quillory'],)" ] || fail "menu: $(area Layout)"
pass "the icon registers as a StatusNotifierItem with its menu"

host_invoke main 'plugin:window|hide' >/dev/null
host_wait_window main visible false || fail "main window did not hide"
area Activate >/dev/null
host_wait_window main visible true || fail "a left click (Activate) did not show the main window"
pass "a left click on the icon opens the main window"

area Click 'Quick Add' >/dev/null
host_wait_window quick-add visible true || fail "Quick Add did not show the quick-add window"
host_close Quillory
host_wait_window main visible false || fail "closing the main window did not hide it"
kill -0 "$HOST_PID" || fail "closing the main window ended the program though a tray shows"
area Click 'Quit Quillory' >/dev/null
host_wait_exit 10
[ "$HOST_EXIT" = 0 ] || fail "Quit Quillory ended with $HOST_EXIT"
pass "the menu's Quick Add and Quit Quillory work; closing hides while the icon shows"
