#!/usr/bin/env bash
# The quick-add shortcut in a Wayland session goes through the desktop
# portal's GlobalShortcuts: against a stand-in portal on a private session bus
# the program binds Ctrl+Shift+Space, and the portal's presses toggle the
# quick-add window. Without a portal the user is told the shortcut is not
# available. (The X11 grab is tested by host-windows.sh.)
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh
STANDIN=${STANDIN:-$HOST_ROOT/build/host-test-tools/portal_standin}
[ -x "$STANDIN" ] || fail "missing $STANDIN: build first"

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; host_cleanup' EXIT
standin() {  # method [argument]
  gdbus call --address "$bus" --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method "ai.fenwater.quillory.test.PortalStandIn.$1" ${2:+"$2"}
}

bus=$(host_private_bus)
DBUS_SESSION_BUS_ADDRESS=$bus "$STANDIN" >"$HOST_TMP/standin.log" 2>&1 &
pids+=("$!")
wait_until 5 "the stand-in portal is ready" grep -q ready "$HOST_TMP/standin.log" || fail "the stand-in portal did not start: $(cat "$HOST_TMP/standin.log")"

host_start DBUS_SESSION_BUS_ADDRESS="$bus" XDG_SESSION_TYPE=wayland
shortcut_bound() { standin Bound | grep -q 'shortcut-'; }
wait_until 5 "the program binds its shortcut through the portal" shortcut_bound || true
bound=$(standin Bound)
case "$bound" in *"shortcut-34078782|CTRL+SHIFT+space|Show or hide Quick Add"*) ;; *) fail "bound: $bound" ;; esac
pass "the program binds Ctrl+Shift+Space through the portal"

standin Press shortcut-34078782 >/dev/null
host_wait_window quick-add visible true || fail "a press did not show the quick-add window"
standin Release shortcut-34078782 >/dev/null
host_wait_window quick-add visible true || fail "the release changed the quick-add window"
standin Press shortcut-34078782 >/dev/null
host_wait_window quick-add visible false || fail "a second press did not hide the quick-add window"
standin Release shortcut-34078782 >/dev/null
grep -q "not available" "$HOST_LOG" && fail "the shortcut was reported unavailable: $(cat "$HOST_LOG")"
pass "the portal's presses toggle the quick-add window; releases do nothing"
host_stop

# A Wayland session without a portal that offers global shortcuts.
bus=$(host_private_bus)
host_start DBUS_SESSION_BUS_ADDRESS="$bus" XDG_SESSION_TYPE=wayland
grep -q "the quick-add shortcut is not available: the desktop portal offers no global shortcuts" "$HOST_LOG" ||
  fail "no word that the shortcut is unavailable: $(cat "$HOST_LOG")"
[ "$(host_window quick-add visible)" = false ] || fail "quick-add window missing"
pass "without a portal the user is told the shortcut is not available, and the program runs on"
