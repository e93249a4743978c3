#!/usr/bin/env bash
# Quick add in the real desktop program under Xvfb, signed in against the local
# service: Ctrl+Shift+Space shows the quick-add window with its field focused,
# a typed line creates the task, the window hides, and the main window's task
# list shows it. Every summons starts with an empty field and takes every key
# typed, and Escape hides the window (the steps: tests/desktop/lists.mts).
# Screenshots of the windows, light and dark, go to artifacts/.
# The program talks to the local service on 127.0.0.1:3010, so this test holds
# that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"
source tests/account/desktop-session.sh

host_start
node --import tsx tests/desktop/lists.mts 9>&- || fail "the lists scenario failed"
