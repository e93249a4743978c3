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

exec 9>/tmp/quillory-3010.lock
flock 9
SERVICE_PORT=3010 source tests/account/service.sh
keyring=
trap 'host_cleanup; cleanup_service; [ -n "$keyring" ] && kill "$keyring" 2>/dev/null; true' EXIT

# A fresh, unlocked Secret Service for the refresh token.
export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_RUNTIME_DIR=$HOST_TMP/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
sleep 1

account_js="return JSON.parse(localStorage.getItem('quillory.account') || 'null')"
email="desktop-$$@example.com"

host_start
host_wait main "return !!document.querySelector('form.sign-in input[name=email]')" >/dev/null ||
  fail "the main window does not show the sign-in page"
host_eval main "
  const input = document.querySelector('form.sign-in input[name=email]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '$email');
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 50));
  [...document.querySelectorAll('form.sign-in button')].find((b) => b.textContent === 'Email me a link').click();
  return true" >/dev/null
host_wait main "return document.body.textContent.includes('Check your email')" >/dev/null || fail "the link was not requested"

link=$(curl -fsS "$SERVICE_ORIGIN/dev/mail/latest?email=$email" | node -e 'console.log(JSON.parse(require("fs").readFileSync(0,"utf8")).link)')
case "$link" in *"/auth/callback?token="*"client=desktop"*) ;; *) fail "unexpected link: $link" ;; esac
token=$(node -e 'console.log(new URL(process.argv[1]).searchParams.get("token"))' "$link")
deep=$(node -e 'console.log("quillory://auth/callback?token=" + encodeURIComponent(process.argv[1]))' "$token")

# What the browser's hand-off page does: the system starts the program with the link.
env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "$deep" >/dev/null 2>&1 || fail "the second start failed"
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
env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "quillory://auth/callback?token=unasked" >/dev/null 2>&1 || true
host_wait main "return document.body.textContent.includes('Sign in with this link?')" >/dev/null ||
  fail "an unasked link was not confirmed first"
host_eval main "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click(); return true" >/dev/null
sleep 1
[ "$(host_eval main "$account_js")" = "$before" ] || fail "an unasked link changed the account"
[ "$(host_eval main "return location.pathname")" = '"/today"' ] || fail "an unasked link was followed"
pass "an unasked link while signed in waits for the user, and cancelling leaves everything as it was"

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
