#!/usr/bin/env bash
# Ctrl+C in a terminal (SIGINT) and a session's logout (SIGTERM) end the real
# program as the tray's Quit does: each window writes what it still holds,
# then the program ends with 0. A note's title is typed without a pause (so
# its delayed save never runs) and the signal comes while it is typed: what
# the window showed is in the database file afterwards.
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

source tests/account/desktop-session.sh

host_start
follow_sign_in_link "$(request_sign_in_link "terminate-$$@example.com")"
host_wait main "return !!document.querySelector('nav.sidebar')" >/dev/null || fail "the main window did not sign in"
# An untitled note for each round, written straight into this device's database.
note_of() { echo "0190f5a4-0000-7000-8000-00000000d0$1"; }
for n in e1 e2; do
  host_invoke main "'db_exec', {sql: \"INSERT INTO notes (id, created_at, updated_at, title, pinned, source) VALUES ('$(note_of $n)', 1, 1, '', 0, 'local')\", params: []}" >/dev/null
done
stored_title() { sqlite3 "$HOST_DATA/quillory.sqlite3" "SELECT title FROM notes WHERE id = '$note'"; }

for round in "TERM e1" "INT e2"; do
  signal=${round% *}
  note=$(note_of "${round#* }")
  window=note-$note
  title_text="SIG$signal came while this title was typed"
  # The second round starts the program again on the same data, still signed in.
  [ -n "$HOST_PID" ] || { rm -f "$HOST_SOCKET"; host_start; }
  host_wait main "return !!document.querySelector('nav.sidebar')" >/dev/null || fail "SIG$signal: the main window is not signed in"
  [ "$(host_invoke main "'open_note_window', {noteId: '$note'}")" = null ] || fail "SIG$signal: open_note_window"
  host_wait "$window" "return document.querySelector('input.note-title')?.value === ''" >/dev/null ||
    fail "SIG$signal: the note window shows no empty title field"
  # One character every 100 ms, as the field hears typing.
  host_eval "$window" "const field = document.querySelector('input.note-title'), text = '$title_text';
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    field.focus();
    let typed = 0;
    const typist = setInterval(() => {
      if (typed === text.length) return clearInterval(typist);
      set.call(field, text.slice(0, ++typed));
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }, 100);
    return true" >/dev/null
  host_wait "$window" "return ((v) => v.length >= 12 && '$title_text'.startsWith(v))(document.querySelector('input.note-title').value)" >/dev/null ||
    fail "SIG$signal: the keystrokes did not reach the page: $(host_eval "$window" "return document.querySelector('input.note-title').value")"
  shown=$(host_eval "$window" "return document.querySelector('input.note-title').value")
  kill -"$signal" "$HOST_PID"
  host_wait_exit 30
  [ "$HOST_EXIT" = 0 ] || fail "SIG$signal: the program ended with $HOST_EXIT"

  # Everything the page showed before the signal is on disk (and maybe a few
  # keystrokes more that arrived before the window went).
  title=$(stored_title)
  shown=$(node -e 'console.log(JSON.parse(process.argv[1]))' -- "$shown")
  case "$title_text" in "$title"*) ;; *) fail "SIG$signal: the stored title is not what was typed: '$title'" ;; esac
  [ "${#title}" -ge "${#shown}" ] || fail "SIG$signal: the window showed '$shown' but '$title' was written"
  pass "SIG$signal: the window wrote '$title' (it showed '$shown') and the program ended with 0"
done
echo "host-terminate: ok"
