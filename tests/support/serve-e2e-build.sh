# Starts the local service for a test (tests/account/service.sh) hosting the
# interface in its e2e mode: build/app-e2e, built once and shared by the tests
# (scripts/build.sh e2e builds it again only when its sources changed).
# Usage: source tests/support/serve-e2e-build.sh [extra service env assignments...]
# E2E_BUILD_QUIET=1 drops the build's own output (benchmarks keep theirs to
# their figures).
dist=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/app-e2e
if [ "${E2E_BUILD_QUIET:-0}" = 1 ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/build.sh" e2e >/dev/null
else
  bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/build.sh" e2e
fi
source "$(dirname "${BASH_SOURCE[0]}")/../account/service.sh" QUILLORY_APP_DIST="$dist" "$@"
