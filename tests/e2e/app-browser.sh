#!/usr/bin/env bash
# The browser build of the interface in Debian's Chromium: the local database
# survives a reload, and a second tab is refused while the first holds it.
# Runs without a display (scripts/test.sh): its Chromium is headless.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/app-browser/run.mjs
