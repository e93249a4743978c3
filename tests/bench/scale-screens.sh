#!/usr/bin/env bash
# The screens' benchmark (tests/scale/screens-bench.mts): long lists and the
# first paint of the browser build in Debian's Chromium against the local
# service, on a year of data and a small account. QUILLORY_SCALE (0..1] runs a
# fraction of the year for a quick look.
set -euo pipefail
cd "$(dirname "$0")/../.."
E2E_BUILD_QUIET=1 source tests/support/serve-e2e-build.sh QUILLORY_TEST_MINT=1
QUILLORY_APP_DIST="$dist" node node_modules/tsx/dist/cli.mjs tests/scale/screens-bench.mts
