#!/usr/bin/env bash
# What the sign-in pages of the browser build say when the local service is
# stopped or refuses, when the user declines at the identity provider or
# reopens a used link, in Debian's Chromium: tests/account/browser-errors.mjs.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
mkdir -p artifacts
exec node tests/account/browser-errors.mjs
