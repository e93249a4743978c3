#!/usr/bin/env bash
# The interface shell in the real desktop program under Xvfb, signed in
# against the local service: the main window shows the app layout and runs
# the palette and the theme; a due reminder reaches the notification daemon
# on the test session bus; hiding the quick-add window and moving a note to
# the trash act on the calling window alone. Screenshots of the main window
# and the palette in light and dark go to artifacts/.
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
artifacts=${ARTIFACTS:-artifacts}
mkdir -p "$artifacts"

exec 9>/tmp/quillory-3010.lock
flock 9
SERVICE_PORT=3010 source tests/account/service.sh
helpers=()
trap 'host_cleanup; cleanup_service; for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done; true' EXIT

source tests/account/desktop-sign-in.sh
start_keyring
helpers+=("$KEYRING_PID")
# A notification daemon, and a record of every notification sent to it.
/usr/lib/notification-daemon/notification-daemon >/dev/null 2>&1 &
helpers+=($!)
notifications=$HOST_TMP/notifications.log
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" >"$notifications" 2>&1 &
helpers+=($!)
notifications_up() { gdbus introspect --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications >/dev/null 2>&1; }
wait_until 20 "the notification daemon answers on the bus" notifications_up || fail "the notification daemon did not start"

window_id() { wmctrl -lp | awk -v pid="$HOST_PID" -v title="$1" '$3 == pid && $NF == title { print $1; exit }'; }
shoot() { import -window "$(window_id Quillory)" "$artifacts/$1"; }
click_button() { host_eval "$1" "[...document.querySelectorAll('button')].find((b) => b.textContent === '$2' || b.getAttribute('aria-label') === '$2').click(); return true" >/dev/null; }
# Keys as the user types them, into the main window.
keys() { xdotool windowactivate --sync "$(window_id Quillory)" key --clearmodifiers "$@"; }
type_text() { xdotool windowactivate --sync "$(window_id Quillory)" type --delay 20 "$1"; }

# --- sign in through the e-mail link's deep link
email="shell-desktop-$$@example.com"
host_start
follow_sign_in_link "$(request_sign_in_link "$email")"
host_wait main "return location.pathname === '/onboarding' && !!document.querySelector('nav.sidebar')" >/dev/null ||
  fail "signing in did not reach the app layout: $(host_eval main "return document.body.textContent")"
click_button main 'Skip for now'
host_wait main "return location.pathname === '/today' && document.querySelector('.page-title')?.firstChild?.textContent === 'Today'" >/dev/null ||
  fail "skipping the first-run page did not land on Today"
[ "$(host_eval main "return document.documentElement.dataset.shell + '/' + getComputedStyle(document.querySelector('.titlebar-drag')).display")" = '"desktop/none"' ] ||
  fail "the desktop page is not marked, or shows the drag strip"
pass "the main window shows the app layout after sign-in"

# --- palette and theme, typed for real; screenshots light and dark
shoot shell-desktop-main-light.png
keys ctrl+k
host_wait main "return document.activeElement?.getAttribute('aria-label') === 'Search or run a command'" >/dev/null || fail "Ctrl+K did not open the palette"
shoot shell-desktop-palette-light.png
type_text "theme: dark"
host_wait main "return document.querySelector('.palette-row-active')?.textContent.startsWith('Theme: Dark')" >/dev/null || fail "the palette did not find Theme: Dark"
keys Return
host_wait main "return document.documentElement.dataset.theme === 'dark' && !document.querySelector('.ui-dialog')" >/dev/null || fail "the theme did not change"
host_eval main "location.reload(); return true" >/dev/null
host_wait main "return document.documentElement.dataset.theme === 'dark' && !!document.querySelector('nav.sidebar')" >/dev/null ||
  fail "the dark theme did not survive a reload"
# The sign-in link the program received is not offered again after the reload.
[ "$(host_eval main "return !!document.querySelector('.ui-dialog')")" = false ] || fail "a dialog opened after the reload: $(host_eval main "return document.querySelector('.ui-dialog').textContent")"
shoot shell-desktop-main-dark.png
keys ctrl+k
host_wait main "return !!document.querySelector('.palette-list')" >/dev/null || fail "the palette did not open again"
shoot shell-desktop-palette-dark.png
keys Escape
host_wait main "return !document.querySelector('.ui-dialog')" >/dev/null || fail "Escape did not close the palette"
pass "the palette runs a theme typed into it, and the theme survives a reload"

# --- a due reminder reaches the notification daemon
# A task due now with a reminder at its due time.
add_due_task() {
  local now
  now=$(host_eval main "return Date.now()")
  host_invoke main "'db_exec', {sql: \"INSERT INTO tasks (id, created_at, updated_at, title, due_at, due_tz, sort_key, reminders) VALUES (?, ?, ?, ?, ?, 'UTC', '1', ?)\", params: [crypto.randomUUID(), $now, $now, '$1', $now, JSON.stringify([{ kind: 'beforeStart', minutes: 0 }])]}" >/dev/null
  # Written past the page's adapter, so announced the way another window's write is.
  local answer
  answer=$(host_invoke main "'plugin:event|emit', {event: 'quillory://db-changed', payload: {origin: 'shell-desktop-test', tables: ['tasks']}}")
  case $answer in error*) fail "announcing the new task: $answer" ;; esac
}
wait_for_notification() {
  wait_until 30 "the notification \"$1\" reaches the daemon" grep -q "$1" "$notifications" || true
  grep -q "$1" "$notifications" || fail "no notification \"$1\" reached the daemon: $(cat "$notifications")"
}
title="Water the plants $$"
add_due_task "$title"
host_eval main "location.reload(); return true" >/dev/null
wait_for_notification "$title"
grep -q '"Task due"' "$notifications" || fail "the notification has no body \"Task due\""
host_eval main "location.reload(); return true" >/dev/null
host_wait main "return !!document.querySelector('nav.sidebar')" >/dev/null || fail "the main window did not come back after a reload"
# A reminder that falls due after the reload shows that the reloaded window
# polls; the earlier one, had it come again, would have been sent before it.
add_due_task "Feed the cat $$"
wait_for_notification "Feed the cat $$"
[ "$(grep -c "$title" "$notifications")" = 1 ] || fail "the reminder was shown again after a reload"
pass "a due reminder is shown once through the notification daemon, also across a reload"

# --- hide acts on the calling window: Escape in the quick-add window hides it alone
host_invoke main "'plugin:window|show', {label: 'quick-add'}" >/dev/null
host_wait quick-add "return !!document.querySelector('.quick-window')" >/dev/null || fail "the quick-add window shows no page"
[ "$(host_window quick-add visible)" = true ] || fail "the quick-add window did not show"
# A whole key press: the window hides once the key is released.
host_eval quick-add "const card = document.querySelector('.quick-window'); for (const type of ['keydown', 'keyup']) card.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', bubbles: true })); return true" >/dev/null
host_wait_window quick-add visible false || fail "Escape did not hide the quick-add window"
[ "$(host_window main visible)" = true ] || fail "hiding the quick-add window hid the main window"
pass "Escape hides the quick-add window and nothing else"

# --- a note window opens, and moving its note to the trash closes that window alone
note=$(host_eval main "return crypto.randomUUID()" | tr -d '"')
now=$(host_eval main "return Date.now()")
host_invoke main "'db_exec', {sql: \"INSERT INTO notes (id, created_at, updated_at, title) VALUES (?, $now, $now, 'Packing list')\", params: ['$note']}" >/dev/null
[ "$(host_invoke main "'open_note_window', {noteId: '$note'}")" = null ] || fail "open_note_window"
host_wait "note-$note" "return document.querySelector('.window-shell input.note-title')?.value === 'Packing list'" >/dev/null ||
  fail "the note window does not show the note"
click_button "note-$note" 'Move note to Trash'
host_wait_window "note-$note" visible missing || fail "moving the note to the trash did not close its window"
[ "$(host_window main visible)" = true ] || fail "closing the note window touched the main window"
[ "$(host_invoke main "'db_query', {sql: 'SELECT deleted_at IS NOT NULL AS gone FROM notes WHERE id = ?', params: ['$note']}")" = '[{"gone":1}]' ] ||
  fail "the note was not moved to the trash"
pass "a note window opens, and moving its note to the trash closes that window alone"
