#!/usr/bin/env bash
# Long lists of the browser build in Debian's Chromium on a fifth of the
# scale fixture, written by a second synced device through the local service:
# the "Done" view's rows, Tab and arrow keys past the first screen, and another
# device's change to a row out of view (tests/scale/lists.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(mktemp -d /tmp/quillory-lists-scale-dist-XXXXXX)
(cd app && npx vite build --mode e2e --outDir "$dist" --emptyOutDir --logLevel warn)
source tests/account/service.sh QUILLORY_APP_DIST="$dist" QUILLORY_TEST_MINT=1
trap 'cleanup_service; rm -rf "$dist"' EXIT
node node_modules/tsx/dist/cli.mjs tests/scale/lists.mts
