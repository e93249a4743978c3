#!/usr/bin/env bash
# The screens' benchmark (tests/scale/screens-bench.mts): long lists and the
# first paint of the browser build in Debian's Chromium against the local
# service, on a year of data and a small account. QUILLORY_SCALE (0..1] runs a
# fraction of the year for a quick look.
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(mktemp -d /tmp/quillory-screens-bench-XXXXXX)
(cd app && npx vite build --mode e2e --outDir "$dist" --emptyOutDir --logLevel warn) >/dev/null
source tests/account/service.sh QUILLORY_APP_DIST="$dist" QUILLORY_TEST_MINT=1
trap 'cleanup_service; rm -rf "$dist"' EXIT
QUILLORY_APP_DIST="$dist" node node_modules/tsx/dist/cli.mjs tests/scale/screens-bench.mts
