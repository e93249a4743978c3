#!/usr/bin/env bash
# Two devices signed into one account on the real local service (the service
# process, with test token minting on) make concurrent offline edits through a
# lossy network and converge; a third device catches up afterwards.
# Runs without a display (scripts/test.sh): it opens no window and no browser.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/account/service.sh QUILLORY_TEST_MINT=1
cd tests/integration
QUILLORY_SYNC_SERVICE_ORIGIN="$SERVICE_ORIGIN" npx vitest run sync/service-process.test.ts
# No access token reaches the service's log.
if grep -Eq "access_token=|Bearer" "$SERVICE_LOG"; then
  echo "access tokens in the service log" >&2
  exit 1
fi
echo "sync-devices: ok"
