#!/usr/bin/env bash
# Ctrl+C in a terminal (SIGINT) and a session's logout (SIGTERM) end the real
# program as the tray's Quit does: each window writes what it still holds,
# then the program ends with 0. A note's title is typed without a pause (so
# its delayed save never runs) and the signal comes while it is typed: what
# the window showed is in the database file afterwards (the typing:
# tests/desktop/terminate.mts).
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
sign_in_main "terminate-$$@example.com"
note_of() { echo "0190f5a4-0000-7000-8000-00000000d0$1"; }
stored_title() { sqlite3 "$HOST_DATA/quillory.sqlite3" "SELECT title FROM notes WHERE id = '$note'"; }

for round in "TERM e1" "INT e2"; do
  signal=${round% *}
  note=$(note_of "${round#* }")
  title_text="SIG$signal came while this title was typed"
  # The second round starts the program again on the same data, still signed in.
  [ -n "$HOST_PID" ] || { rm -f "$HOST_SOCKET"; host_start; }
  # Signed in, it writes an untitled note of its own into this device's
  # database and types the title into the note's window.
  shown=$(node --import tsx tests/desktop/terminate.mts "$note" "$title_text") ||
    fail "SIG$signal: the title was not typed into the note window"
  kill -"$signal" "$HOST_PID"
  host_wait_exit 30
  [ "$HOST_EXIT" = 0 ] || fail "SIG$signal: the program ended with $HOST_EXIT"

  # Everything the page showed before the signal is on disk (and maybe a few
  # keystrokes more that arrived before the window went).
  title=$(stored_title)
  case "$title_text" in "$title"*) ;; *) fail "SIG$signal: the stored title is not what was typed: '$title'" ;; esac
  [ "${#title}" -ge "${#shown}" ] || fail "SIG$signal: the window showed '$shown' but '$title' was written"
  pass "SIG$signal: the window wrote '$title' (it showed '$shown') and the program ended with 0"
done
echo "host-terminate: ok"
