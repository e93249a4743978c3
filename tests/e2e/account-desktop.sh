#!/usr/bin/env bash
# Desktop sign-in through the deep link, in the real program under Xvfb: the
# main window asks for an e-mail link, the link's hand-off reaches the running
# program as a second start with "quillory://auth/callback?token=…", and the
# main window ends signed in with the refresh token in the vault. A link that
# nobody asked for while signed in is only taken after the user confirms (the
# steps: tests/desktop/account.mts).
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
node --import tsx tests/desktop/account.mts 9>&- || fail "the account scenario failed"
