#!/usr/bin/env bash
# Planning a day in the browser build, in Debian's Chromium against the local
# service, with a fixed clock and zone: quick add, Today and Upcoming, tick and
# undo, the detail panel, and the scope question of a repeating event. The
# service hosts a build of the same sources that hands the test its database.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/serve-e2e-build.sh
node tests/lists/browser-planner.mjs
