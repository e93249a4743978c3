#!/usr/bin/env bash
# The note editor in the browser build, in Debian's Chromium against the
# local service: keystroke and open latency of long notes (see the .mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh QUILLORY_TEST_MINT=1
node node_modules/tsx/dist/cli.mjs tests/bench/editor-browser.mts
