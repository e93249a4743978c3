#!/usr/bin/env bash
# Desktop sign-in on a session where no keyring can store anything (no Secret
# Service on the bus, as before a login keyring is set up), in the real
# program under Xvfb: the e-mail link still signs the main window in for this
# run, the window names the keyring's failure, and the program's log says what
# failed, without the token. The program talks to the local service on
# 127.0.0.1:3010, so this test holds that port's lock.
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

account_js="const a = JSON.parse(localStorage.getItem('quillory.account') || 'null'); return !!a && a.isSignedIn === true"
host_start
follow_sign_in_link "$(request_sign_in_link "keyring-$$@example.com")"
host_wait main "return document.body.textContent.includes('Quillory could not store your sign-in in the system keyring: ')" >/dev/null ||
  fail "the keyring's failure was not named: $(host_eval main "return document.body.textContent")"
host_wait main "$account_js" >/dev/null || fail "the main window is not signed in for this run"
grep -q "keychain_set failed: Couldn't access platform secure storage: " "$HOST_LOG" || fail "the program did not log the keyring's failure"
token=$(host_eval main "return await window.__QUILLORY_HOST__.invoke('keychain_get')")
[ "$token" != null ] || fail "the program does not hold the sign-in for this run"
! grep -qF -- "$(echo "$token" | tr -d '"')" "$HOST_LOG" || fail "the refresh token is in the program's log"
# Pictures of the keyring's message at three widths, light and dark.
main_id=$(wmctrl -lp | awk -v pid="$HOST_PID" '$3 == pid && substr($0, index($0, $5)) == "Quillory" { print $1; exit }')
[ -n "$main_id" ] || fail "the main window is not on the screen"
for theme in light dark; do
  host_eval main "document.documentElement.dataset.theme = '$theme'; return true" >/dev/null
  for width in 800 1280 1920; do
    xdotool windowsize "$main_id" "$width" 900
    host_wait main "return window.innerWidth === $width" >/dev/null || fail "the window did not take the width $width"
    import -window "$main_id" "artifacts/account-desktop-keyring-$width-$theme.png" || fail "screenshot"
  done
done
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Continue').click(); return true" >/dev/null
host_wait main "return ['/today', '/onboarding'].includes(location.pathname)" >/dev/null || fail "Continue did not lead into the planner"
pass "a keyring that stores nothing: signed in for this run, told why, and the program logs the reason without the token"
