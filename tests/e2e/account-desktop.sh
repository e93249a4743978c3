#!/usr/bin/env bash
# Desktop sign-in through the deep link, in the real program under Xvfb: the
# main window asks for an e-mail link, the link's hand-off reaches the running
# program as a second start with "quillory://auth/callback?token=…", and the
# main window ends signed in with the refresh token in the vault. A link that
# nobody asked for while signed in is only taken after the user confirms.
# The program talks to the local service on 127.0.0.1:3010, so this test
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

source tests/account/desktop-session.sh

account_js="return JSON.parse(localStorage.getItem('quillory.account') || 'null')"
email="desktop-$$@example.com"

host_start
link=$(request_sign_in_link "$email")
case "$link" in *"/auth/callback?token="*"client=desktop"*) ;; *) fail "unexpected link: $link" ;; esac
# What the browser's hand-off page does: the system starts the program with the link.
follow_sign_in_link "$link"
host_wait main "const a = $(echo "$account_js" | sed 's/^return //'); return !!a && a.isSignedIn === true && ['/today', '/onboarding'].includes(location.pathname)" >/dev/null ||
  fail "the main window did not sign in: $(host_eval main "return document.body.textContent")"
secret=$(host_eval main "return await window.__QUILLORY_HOST__.invoke('keychain_get')")
[ "$secret" != null ] && [ -n "$secret" ] || fail "no refresh token in the vault"
pass "a sign-in link reaches the running program and signs the main window in, refresh token in the vault"

# A new account is offered the first-run page once the window has caught up; skip it.
host_wait main "return location.pathname === '/onboarding'" >/dev/null || fail "no first-run page after signing in"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip for now').click(); return true" >/dev/null
host_wait main "return location.pathname === '/today' && !!document.querySelector('nav.sidebar')" >/dev/null ||
  fail "skipping the first-run page did not land on Today"

# A link nobody asked for, while signed in: nothing happens until the user confirms.
before=$(host_eval main "$account_js")
env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "quillory://auth/callback?token=unasked" >/dev/null 2>&1 || fail "the second start with a link failed"
host_wait main "return document.body.textContent.includes('Sign in with this link?')" >/dev/null ||
  fail "an unasked link was not confirmed first"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click(); return true" >/dev/null
host_wait main "return !document.querySelector('.ui-dialog')" >/dev/null || fail "the confirmation did not close"
[ "$(host_eval main "$account_js")" = "$before" ] || fail "an unasked link changed the account"
[ "$(host_eval main "return location.pathname")" = '"/today"' ] || fail "an unasked link was followed"
pass "an unasked link while signed in waits for the user, and cancelling leaves everything as it was"

# The link that signed this window in, opened again and followed: the window says it is signed in already.
env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "$(sign_in_deep_link "$link")" >/dev/null 2>&1 ||
  fail "the second start with the used link failed"
host_wait main "return document.body.textContent.includes('Sign in with this link?')" >/dev/null || fail "the used link was not confirmed first"
host_eval main "[...document.querySelectorAll('.ui-dialog button')].find((b) => b.textContent === 'Continue').click(); return true" >/dev/null
host_wait main "return document.body.textContent.includes('You are already signed in.')" >/dev/null ||
  fail "a used link in a signed-in window: $(host_eval main "return document.body.textContent")"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Continue').click(); return true" >/dev/null
host_wait main "return location.pathname === '/today'" >/dev/null || fail "Continue did not lead back to the planner"
[ "$(host_eval main "$account_js")" = "$before" ] || fail "the used link changed the account"
pass "a used link opened again in a signed-in window says it is signed in already"

# Signing out in the program removes the refresh token from the vault.
host_eval main "history.pushState(null, '', '/settings/account'); window.dispatchEvent(new PopStateEvent('popstate')); return true" >/dev/null
host_wait main "return document.querySelector('.account-email')?.textContent === '$email'" >/dev/null ||
  fail "the account page did not load: $(host_eval main "return document.body.textContent")"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Sign out').click(); return true" >/dev/null
host_wait main "return !!document.querySelector('.ui-dialog')" >/dev/null || fail "no sign-out dialog"
host_eval main "[...document.querySelectorAll('.ui-dialog button')].find((b) => b.textContent === 'Sign out').click(); return true" >/dev/null
host_wait main "return !!document.querySelector('form.sign-in')" >/dev/null || fail "sign-out did not end on the sign-in page"
[ "$(host_eval main "return await window.__QUILLORY_HOST__.invoke('keychain_get')")" = null ] || fail "the refresh token is still in the vault"
[ "$(host_eval main "$account_js")" = null ] || fail "the account is still recorded"
pass "signing out removes the refresh token from the vault and the account from the device"
