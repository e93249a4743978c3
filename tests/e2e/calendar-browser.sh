#!/usr/bin/env bash
# The calendar, notes list, trash and export of the browser build, served by
# the local service, in Debian's Chromium with a fixed clock and zone.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh QUILLORY_TEST_MINT=1
node --import tsx tests/calendar/browser-calendar.mts
