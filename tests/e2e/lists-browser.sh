#!/usr/bin/env bash
# Planning a day in the browser build, in Debian's Chromium against the local
# service, with a fixed clock and zone: quick add, Today and Upcoming, tick and
# undo, the detail panel, and the scope question of a repeating event. The
# service hosts a build of the same sources that hands the test its database.
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(mktemp -d /tmp/quillory-lists-dist-XXXXXX)
(cd app && npx vite build --mode e2e --outDir "$dist" --emptyOutDir --logLevel warn)
source tests/account/service.sh QUILLORY_APP_DIST="$dist"
trap 'cleanup_service; rm -rf "$dist"' EXIT
node tests/lists/browser-planner.mjs
