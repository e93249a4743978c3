#!/usr/bin/env bash
# The desktop program under a display with a tray: the embedded interface in
# the main window, the command bridge against the database file, grants, the
# embedded-origin rule, close-hides, the quick-add shortcut, and tray quit.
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

# --- the bridge reads and writes the database file of the data folder
rows=$(host_invoke main "'db_query', {sql: 'SELECT id, name FROM fixture ORDER BY id', params: []}")
[ "$rows" = '[{"id":1,"name":"alpha"},{"id":2,"name":"beta"}]' ] || fail "db_query rows: $rows"
[ "$(host_invoke main "'db_exec', {sql: 'INSERT INTO fixture VALUES (?, ?)', params: [3, 'gamma']}")" = null ] || fail "db_exec"
[ "$(sqlite3 "$HOST_DATA/quillory.sqlite3" 'SELECT name FROM fixture WHERE id = 3')" = gamma ] || fail "write not in the file"
host_load_quick_add
host_wait quick-add "return !!window.__QUILLORY_HOST__" >/dev/null || fail "the quick-add window did not load"
[ "$(host_invoke quick-add "'db_query', {sql: 'SELECT count(*) AS n FROM fixture', params: []}")" = '[{"n":3}]' ] ||
  fail "quick-add window reads the same file"
[ "$(host_invoke main "'db_query', {sql: 'SELECT 1'}")" = '"error: invalid args `params` for command `db_query`: command db_query missing required key params"' ] ||
  fail "argument error text"
pass "db_query returns rows of the data folder's database file"

# --- grants and unknown commands
[ "$(host_invoke main "'plugin:window|minimize', {}")" = '"error: Command plugin:window|minimize not allowed by ACL"' ] ||
  fail "grant refusal text"
[ "$(host_invoke quick-add "'plugin:global-shortcut|register', {}")" = '"error: Command plugin:global-shortcut|register not allowed by ACL"' ] ||
  fail "grant refusal for quick-add"
[ "$(host_invoke main "'no_such_command', {}")" = '"error: Command no_such_command not found"' ] || fail "unknown command text"
got=$(host_eval main "let got; await window.__QUILLORY_HOST__.listen('test://ping', (p) => { got = p });
  await window.__QUILLORY_HOST__.emit('test://ping', {n: 1});
  for (let i = 0; i < 50 && got === undefined; i++) await new Promise((r) => setTimeout(r, 20)); return got")
[ "$got" = '{"n":1}' ] || fail "event round trip: $got"
pass "grant refusal answers the ACL text; events reach the listeners"

# --- only a page of the embedded interface with its token reaches the host
forged=$(host_eval main "try { const a = JSON.parse(await window.webkit.messageHandlers.quillory.postMessage(
  JSON.stringify(['not-the-token', 'db_query', false]) + '\n' + JSON.stringify({sql: 'SELECT 1', params: []}))); return a.error } catch (e) { return e.message }")
case "$forged" in *"not the embedded interface"*) ;; *) fail "a message without the page's token was answered: $forged" ;; esac
pass "a message without the page's token is refused"

# --- closing the main window hides it; the tray's left click brings the same page back
host_eval main "window.__keep = 42; return true" >/dev/null
host_close Quillory
host_wait_window main visible false || fail "main window still visible after close"
kill -0 "$HOST_PID" || fail "the program ended on close"
tray=$(host_tray)
[ "$(echo "$tray" | node -e 'console.log(JSON.parse(require("fs").readFileSync(0)).embedded)')" = true ] || fail "tray not shown: $tray"
tx=$(echo "$tray" | node -e 'const t = JSON.parse(require("fs").readFileSync(0)); console.log(t.x + (t.width >> 1))')
ty=$(echo "$tray" | node -e 'const t = JSON.parse(require("fs").readFileSync(0)); console.log(t.y + (t.height >> 1))')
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
