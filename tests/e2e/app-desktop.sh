#!/usr/bin/env bash
# The interface's start-up in the real desktop program: the main window marks
# itself as the desktop shell, opens the database through the host's bridge and
# migrates it; a database written by a newer build is refused on the failure
# screen and left as it was (the steps: tests/desktop/app.mts, before and
# after the program's restart on the newer database).
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh

host_start
node --import tsx tests/desktop/app.mts migrates || fail "the start-up scenario failed"
host_stop
# The program is stopped: its database now says a newer build wrote it.
sqlite3 "$(find "$HOST_DATA" -name quillory.sqlite3 | head -1)" 'PRAGMA user_version = 9'
host_start
node --import tsx tests/desktop/app.mts refuses-newer || fail "the start-up scenario failed on a newer database"
