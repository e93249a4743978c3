#!/usr/bin/env bash
# The browser build, served by the local service, signs in by e-mail link in
# Debian's Chromium, stays signed in across a reload, hands a desktop sign-in
# on while another tab holds the database, and signs out.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh
node tests/account/browser-sign-in.mjs
# The service's log never holds access tokens, refresh tokens or cookies.
if grep -Eq "access_token|quillory_session|Bearer|refreshToken" "$SERVICE_LOG"; then
  echo "secret material in the service log:" >&2
  cat "$SERVICE_LOG" >&2
  exit 1
fi
echo "account-browser: ok"
