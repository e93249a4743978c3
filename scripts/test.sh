#!/usr/bin/env bash
# Builds everything and runs every test: native (plus the bridge under
# ThreadSanitizer), the web interface, the local service, and the end-to-end
# tests in tests/e2e under a private display and session bus.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p artifacts

failed=()
stage() {
  local name=$1; shift
  echo
  echo "=================== $name"
  local t0=$SECONDS
  if "$@"; then echo "=== $name: ok ($((SECONDS - t0)) s)"; else echo "=== $name: FAILED ($((SECONDS - t0)) s)"; failed+=("$name"); fi
}

stage "build" bash scripts/build.sh native || true
if [ "${#failed[@]}" -gt 0 ]; then echo "build failed: nothing to test"; exit 1; fi

stage "native tests" ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
stage "bridge under ThreadSanitizer" bash -c 'bash scripts/build.sh tsan && ctest --test-dir build-tsan --output-on-failure -j 4 --timeout 600'
stage "web interface tests" npm test -w app
stage "local service tests" npm test -w service
stage "protocol and integration tests" npm test -w packages/protocol -w tests/integration

for t in tests/e2e/*.sh; do
  [ -e "$t" ] || continue
  stage "e2e $(basename "$t" .sh)" timeout 900 bash scripts/with-display.sh bash "$t"
done

echo
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
