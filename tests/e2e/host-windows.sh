#!/usr/bin/env bash
# The desktop program under a display with a tray: the embedded interface in
# the main window, the command bridge against the database file, grants, the
# embedded-origin rule, close-hides (the steps: tests/desktop/windows.mts),
# the quick-add shortcut, and tray quit.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
mkdir -p artifacts

# A database file that exists before the start: the page must read its rows.
mkdir -p "$HOST_DATA"
sqlite3 "$HOST_DATA/quillory.sqlite3" \
  "CREATE TABLE fixture (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO fixture VALUES (1, 'alpha'), (2, 'beta');"
host_start

# --- the main window: the embedded interface, the bridge, close hides and the
# tray brings the same page back (the steps: tests/desktop/windows.mts)
node --import tsx tests/desktop/windows.mts || fail "the main window scenario failed"

# --- Ctrl+Shift+Space shows and hides the quick-add window
xdotool key ctrl+shift+space
host_wait_window quick-add visible true || fail "shortcut did not show quick-add"
host_wait_window quick-add active true || fail "quick-add not focused"
xdotool key ctrl+shift+space
host_wait_window quick-add visible false || fail "shortcut did not hide quick-add"
# Held keys repeat the press: one hold toggles once. (The pauses pace the
# key repeats as a keyboard would; they wait for nothing.)
xdotool keydown ctrl+shift+space; sleep 0.1
for _ in 1 2 3 4; do xdotool keydown space; sleep 0.07; done
xdotool keyup space; xdotool keyup shift; xdotool keyup ctrl
host_steady_window quick-add visible true 1000 || fail "a held shortcut toggled more than once"
# Clicking elsewhere takes the focus: the quick-add window hides, the main window stays.
mx=$(( $(host_window main x) + 60 )); my=$(( $(host_window main y) + 300 ))
xdotool mousemove "$mx" "$my" click 1
host_wait_window quick-add visible false || fail "quick-add stayed visible after losing the focus"
[ "$(host_window main visible)" = true ] || fail "main window hid on focus loss"
pass "Ctrl+Shift+Space shows and hides the quick-add window"

# --- the tray menu's Quit Quillory ends the program with exit code 0
tray=$(host_tray x y width height) || fail "the tray cannot be read"
read -r x y width height <<<"$tray"
tx=$((x + (width >> 1))) ty=$((y + (height >> 1)))
xdotool mousemove "$tx" "$ty" click 3
host_wait_menu || fail "the tray menu did not open"
xdotool key Up Return
host_wait_exit 10
[ "$HOST_EXIT" = 0 ] || fail "tray quit ended with $HOST_EXIT"
pass "tray quit exits 0"
