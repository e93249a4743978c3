#!/usr/bin/env bash
# The browser build in Debian's Chromium on a tenth of the scale fixture,
# written by a second synced device through the local service: catch-up,
# tick, quick add and another device's change (tests/scale/browser.mts).
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/serve-e2e-build.sh QUILLORY_TEST_MINT=1
node --import tsx tests/scale/browser.mts
