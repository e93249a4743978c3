#!/usr/bin/env bash
# Desktop sign-in on a session where no keyring can store anything (no Secret
# Service on the bus, as before a login keyring is set up), in the real
# program under Xvfb: the e-mail link still signs the main window in for this
# run, the window names the keyring's failure, and the program's log says what
# failed, without the token (the steps: tests/desktop/account-keyring.mts).
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

DESKTOP_SESSION_KEYRING=0
source tests/account/desktop-session.sh
# A bus of the test's own, on which nothing can start a keyring.
DBUS_SESSION_BUS_ADDRESS=$(host_private_bus)
export DBUS_SESSION_BUS_ADDRESS

host_start
node --import tsx tests/desktop/account-keyring.mts 9>&- || fail "the keyring scenario failed"
