#!/usr/bin/env bash
# The browser build in Debian's Chromium on a tenth of the scale fixture,
# written by a second synced device through the local service: catch-up,
# tick, quick add and another device's change (tests/scale/browser.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(mktemp -d /tmp/quillory-scale-dist-XXXXXX)
(cd app && npx vite build --mode e2e --outDir "$dist" --emptyOutDir --logLevel warn)
source tests/account/service.sh QUILLORY_APP_DIST="$dist" QUILLORY_TEST_MINT=1
trap 'cleanup_service; rm -rf "$dist"' EXIT
node node_modules/tsx/dist/cli.mjs tests/scale/browser.mts
