#!/usr/bin/env bash
# The desktop program under a display with a tray: the embedded interface in
# the main window, the command bridge against the database file, grants, the
# embedded-origin rule (the steps: tests/desktop/bridge.mts), close-hides, the
# quick-add shortcut, and tray quit.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
mkdir -p artifacts

# A database file that exists before the start: the page must read its rows.
mkdir -p "$HOST_DATA"
sqlite3 "$HOST_DATA/quillory.sqlite3" \
  "CREATE TABLE fixture (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO fixture VALUES (1, 'alpha'), (2, 'beta');"
host_start

# --- the main window shows the embedded interface
[ "$(host_eval main 'return location.origin')" = '"quillory://localhost"' ] || fail "main window origin"
[ "$(host_eval main 'return document.title')" = '"Quillory"' ] || fail "main window title"
host_wait main "return document.getElementById('root')?.childElementCount > 0" >/dev/null || fail "interface did not render"
[ "$(host_eval main 'return window.__QUILLORY_HOST__.label')" = '"main"' ] || fail "bridge label"
host_wait_window main visible true || fail "main window not shown"
# Two frames after the page rendered, the window holds its pixels.
host_eval main "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
import -window "$(wmctrl -l | awk '$NF == "Quillory" { print $1; exit }')" artifacts/host-main-window.png || fail "screenshot"
pass "main window shows the embedded interface (artifacts/host-main-window.png)"

# --- the bridge: the database file, grants, events, the page's token
node node_modules/tsx/dist/cli.mjs tests/desktop/bridge.mts || fail "the bridge scenario failed"

# --- closing the main window hides it; the tray's left click brings the same page back
host_eval main "window.__keep = 42; return true" >/dev/null
host_close Quillory
host_wait_window main visible false || fail "main window still visible after close"
kill -0 "$HOST_PID" || fail "the program ended on close"
tray=$(host_tray embedded x y width height) || fail "the tray cannot be read"
read -r embedded x y width height <<<"$tray"
[ "$embedded" = true ] || fail "tray not shown: $(host_tray)"
tx=$((x + (width >> 1))) ty=$((y + (height >> 1)))
xdotool mousemove "$tx" "$ty" click 1
host_wait_window main visible true || fail "tray click did not show the main window"
[ "$(host_eval main 'return window.__keep')" = 42 ] || fail "the main window's page was not kept"
pass "close hides the main window; the tray brings the same page back"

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
xdotool mousemove "$tx" "$ty" click 3
host_wait_menu || fail "the tray menu did not open"
xdotool key Up Return
host_wait_exit 10
[ "$HOST_EXIT" = 0 ] || fail "tray quit ended with $HOST_EXIT"
pass "tray quit exits 0"
