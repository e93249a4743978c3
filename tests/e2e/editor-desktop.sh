#!/usr/bin/env bash
# A note in its own window of the real program under Xvfb: sign in, open the
# note's window, type a title and a body with the keyboard, close the window
# at once (before the delayed saves would run), open it again: nothing typed
# is lost; a checklist item becomes a task and ticking it completes the task;
# the main window's notes pane shows what the note window wrote.
# Screenshots of the note window and of the pane in light and dark go to
# artifacts/.
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
mkdir -p artifacts

source tests/account/desktop-session.sh

email="editor-desktop-$$@example.com"
note=0190f5a4-0000-7000-8000-00000000d001
window=note-$note
title_text="Packing list"
body_text="Typed in its own window"

# --- sign in by e-mail link and the deep link hand-off
host_start
follow_sign_in_link "$(request_sign_in_link "$email")"
host_wait main "return location.pathname === '/onboarding'" >/dev/null ||
  fail "the main window did not sign in: $(host_eval main "return document.body.textContent")"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip for now').click(); return true" >/dev/null
host_wait main "return location.pathname === '/today' && !!document.querySelector('nav.sidebar')" >/dev/null ||
  fail "skipping the first-run page did not land on Today"
pass "signed in"

# A note row of this device, written straight into its database: the note
# window reads it when it starts.
host_invoke main "'db_exec', {sql: \"INSERT INTO notes (id, created_at, updated_at, title, pinned, source) VALUES ('$note', 1, 1, '', 0, 'local')\", params: []}" >/dev/null

open_note() {
  [ "$(host_invoke main "'open_note_window', {noteId: '$note'}")" = null ] || fail "open_note_window"
  host_wait "$window" "return !!document.querySelector('.note-editor .ProseMirror[contenteditable=true]')" >/dev/null ||
    fail "the note window shows no editor: $(host_eval "$window" 'return document.body.innerText' 2>&1)"
  # Keys typed before the window has the focus would go elsewhere.
  wait_until 20 "the note window has the focus" note_window_active || fail "the note window did not take the focus"
}
note_window_active() { [ "$(host_window "$window" active)" = true ]; }
note_window_closed() { [ "$(note_window_count)" = 0 ]; }
note_window_count() { host_windows | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).filter((w) => w.label === process.argv[1]).length)' "$window"; }

# --- type with the keyboard, then close at once
open_note
[ "$(host_eval "$window" "return document.querySelectorAll('.note-toolbar button').length")" = 2 ] ||
  fail "a note window's toolbar does not hold two buttons"
host_eval "$window" "document.querySelector('input.note-title').focus(); return true" >/dev/null
xdotool type --delay 20 "$title_text"
# The keys reach the page after xdotool returns: the focus moves on only once
# the whole title is in its field.
host_wait "$window" "return document.querySelector('input.note-title').value === '$title_text'" >/dev/null ||
  fail "the title's keystrokes did not reach the page: $(host_eval "$window" "return document.querySelector('input.note-title').value")"
host_eval "$window" "document.querySelector('.note-editor .ProseMirror').focus(); return true" >/dev/null
xdotool type --delay 20 "$body_text"
host_wait "$window" "return document.querySelector('.note-editor .ProseMirror').innerText.includes('$body_text') && document.querySelector('input.note-title').value === '$title_text'" >/dev/null ||
  fail "the keystrokes did not reach the page: $(host_eval "$window" "return JSON.stringify([document.querySelector('input.note-title').value, document.querySelector('.note-editor .ProseMirror').innerText])")"
t0=$(date +%s%N)
host_close Note
wait_until 3 "the note window closes" note_window_closed || fail "the note window did not close"
pass "typed a title and a body and closed the window at once (closed after $(( ($(date +%s%N) - t0) / 1000000 )) ms)"

# --- everything is there when the note opens again
stored=$(host_invoke main "'db_query', {sql: \"SELECT title, body_text FROM notes WHERE id = '$note'\", params: []}")
case "$stored" in *"\"title\":\"$title_text\""*"\"body_text\":\"$body_text\""* | *"\"body_text\":\"$body_text\""*"\"title\":\"$title_text\""*) ;;
  *) fail "the title or the body copy was not written before the window went: $stored" ;; esac
open_note
host_wait "$window" "return document.querySelector('.note-editor .ProseMirror').innerText.includes('$body_text')" >/dev/null ||
  fail "the body typed before closing is lost: $(host_eval "$window" "return document.querySelector('.note-editor').innerText")"
[ "$(host_eval "$window" "return document.querySelector('input.note-title').value")" = "\"$title_text\"" ] || fail "the title typed before closing is lost"
pass "nothing typed is lost: title, body and its plain-text copy are there when the note opens again"

# --- a checklist typed with the keyboard
host_eval "$window" "document.querySelector('.note-editor .ProseMirror').editor.commands.focus('end'); return true" >/dev/null
xdotool key Return
xdotool type --delay 20 "[ ] Passport"
xdotool key Return
xdotool type --delay 20 "Charger"
host_wait "$window" "return document.querySelectorAll('li[data-type=taskItem]').length === 2" >/dev/null || fail "no checklist from typing"
host_eval "$window" "document.querySelector('li[data-type=taskItem] input').click(); return true" >/dev/null
pass "a checklist from typing"

# --- the open item becomes a task of the planner; ticking the item completes it
charger="[...document.querySelectorAll('li[data-type=taskItem]')].find((li) => li.innerText.includes('Charger'))"
host_eval "$window" "$charger.querySelector('button.note-task-convert').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, cancelable: true})); return true" >/dev/null
host_wait "$window" "return $charger.classList.contains('is-task-linked')" >/dev/null || fail "the item was not linked to a task"
task_row() { host_invoke main "'db_query', {sql: \"SELECT done_at FROM tasks WHERE title = 'Charger' AND deleted_at IS NULL\", params: []}"; }
task_open() { case "$(task_row)" in *'"done_at":null'*) ;; *) return 1 ;; esac; }
task_done() { case "$(task_row)" in *'"done_at":'[0-9]*) ;; *) return 1 ;; esac; }
wait_until 30 "the item's task is open in the database" task_open || fail "no open task made from the item: $(task_row)"
host_eval "$window" "$charger.querySelector('input').click(); return true" >/dev/null
wait_until 30 "the item's task is done in the database" task_done || fail "ticking the linked item did not complete its task: $(task_row)"
pass "an item became a task, and ticking it completed the task"

# --- how it looks, in both appearances
id=$(wmctrl -lp | awk -v pid="$HOST_PID" '$3 == pid && $NF == "Note" { print $1; exit }')
for theme in light dark; do
  # The new colours are on screen once two frames have been drawn.
  host_eval "$window" "document.documentElement.dataset.theme = '$theme';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
  import -window "$id" "artifacts/note-window-desktop-$theme.png" || fail "screenshot"
done
pass "screenshots of the note window"

# --- the same note in the main window's notes pane, while its own window is open
host_eval main "history.pushState(null, '', '/notes/$note'); window.dispatchEvent(new PopStateEvent('popstate')); return true" >/dev/null
host_wait main "const item = document.querySelector('.note-editor li[data-type=taskItem]');
  const linked = document.querySelector('.note-editor li.is-task-linked');
  return !!item && item.dataset.checked === 'true' && item.innerText.includes('Passport') && !!linked && linked.innerText.includes('Charger') &&
    document.querySelector('input.note-title').value === '$title_text'" 20 >/dev/null ||
  fail "the notes pane does not show what the note window wrote: $(host_eval main "return document.querySelector('main')?.innerText ?? document.body.innerText")"
# The note window goes first, so it covers nothing of the main window's picture.
host_close Note
wait_until 3 "the note window closes" note_window_closed || fail "the note window did not close"
main_id=$(wmctrl -lp | awk -v pid="$HOST_PID" '$3 == pid && $NF == "Quillory" { print $1; exit }')
for theme in light dark; do
  host_eval main "document.documentElement.dataset.theme = '$theme';
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true" >/dev/null
  import -window "$main_id" "artifacts/note-pane-desktop-$theme.png" || fail "screenshot"
done
pass "the notes pane shows the note as its window left it; screenshots of the pane"
echo "editor-desktop: ok"
