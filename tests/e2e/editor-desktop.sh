#!/usr/bin/env bash
# A note in its own window of the real program under Xvfb: sign in, open the
# note's window, type a title and a body with the keyboard, close the window
# at once (before the delayed saves would run), open it again: nothing typed
# is lost; a checklist item becomes a task and ticking it completes the task;
# the main window's notes pane shows what the note window wrote (the steps:
# tests/desktop/editor.mts). Screenshots of the note window and of the pane in
# light and dark go to artifacts/.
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
node --import tsx tests/desktop/editor.mts 9>&- || fail "the editor scenario failed"
echo "editor-desktop: ok"
