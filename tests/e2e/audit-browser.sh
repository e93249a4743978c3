#!/usr/bin/env bash
# Accessibility audit of every screen of the browser build in Debian's
# Chromium against the local service: no serious or critical axe-core finding
# in light or dark, and a picture of each screen in each appearance under
# artifacts/screens/; then a walk of the same screens with the keyboard
# alone (visible focus, order, Escape closes, the focus comes back).
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh QUILLORY_TEST_MINT=1
node --import tsx tests/journeys/audit.mts
