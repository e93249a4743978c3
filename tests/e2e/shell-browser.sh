#!/usr/bin/env bash
# The interface shell in the browser build, in Debian's Chromium against the
# local service: navigation, keys, palette, theme, stylesheet, accessibility,
# and screenshots of the main window and the palette under artifacts/.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh
node tests/shell/browser-shell.mjs
