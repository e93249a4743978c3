#!/usr/bin/env bash
# Long lists of the browser build in Debian's Chromium on a fifth of the
# scale fixture, written by a second synced device through the local service:
# the "Done" view's rows, Tab and arrow keys past the first screen, and another
# device's change to a row out of view (tests/scale/lists.mts).
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/serve-e2e-build.sh QUILLORY_TEST_MINT=1
node --import tsx tests/scale/lists.mts
