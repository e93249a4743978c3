#!/usr/bin/env bash
# Crash trials of the desktop program's own writes (tests/crash/crash-trials.mjs):
# kill -9 in the middle of bursts of local writes; afterwards the database
# opens, every committed write is there and the outbox drains to the local
# service. A few trials here; `make soak` runs QUILLORY_CRASH_TRIALS=200.
# The program talks to the local service on 127.0.0.1:3010, so this test holds
# that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DISPLAY:-}" ] || { echo "needs a display (run under scripts/with-display.sh)" >&2; exit 1; }
[ -x build/quillory ] || { echo "missing build/quillory: build first" >&2; exit 1; }
npx vite build --config tests/crash/vite.config.mts >/dev/null

source tests/support/port-3010.sh
hold_port_3010
SERVICE_PORT=3010 source tests/account/service.sh QUILLORY_TEST_MINT=1
QUILLORY_CRASH_SERVICE_DB="$work/data/service.sqlite3" node tests/crash/crash-trials.mjs
