#!/usr/bin/env bash
# A new note typed into at once, and the "@" and "/" menus drawn as the
# document holds them, and a note that cannot open, in the browser build
# served by the local service in Debian's Chromium.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh QUILLORY_TEST_MINT=1
node --import tsx tests/editor/browser-new-note.mts
