# Builds the interface in its e2e mode into a fresh folder ($dist) and starts
# the local service hosting that build (tests/account/service.sh); the folder
# is removed with the service at exit.
# Usage: source tests/support/serve-e2e-build.sh <name> [extra service env assignments...]
# <name> names the temporary folder. E2E_BUILD_QUIET=1 drops the build's own
# output (benchmarks keep theirs to their figures).
dist=$(mktemp -d "/tmp/quillory-$1-XXXXXX")
e2e_build() {
  (cd "$(dirname "${BASH_SOURCE[0]}")/../../app" && npx vite build --mode e2e --outDir "$dist" --emptyOutDir --logLevel warn)
}
if [ "${E2E_BUILD_QUIET:-0}" = 1 ]; then e2e_build >/dev/null; else e2e_build; fi
source "$(dirname "${BASH_SOURCE[0]}")/../account/service.sh" QUILLORY_APP_DIST="$dist" "${@:2}"
trap 'cleanup_service; rm -rf "$dist"' EXIT
