#!/usr/bin/env bash
# Long fault runs, kept out of `make test` (which runs a few of each): the
# randomized convergence run over many seeds (QUILLORY_CONVERGENCE_SEEDS,
# default 1-60), then crash trials of the desktop program's own writes
# (QUILLORY_CRASH_TRIALS, default 200).
set -euo pipefail
cd "$(dirname "$0")/.."
QUILLORY_CONVERGENCE_SEEDS=${QUILLORY_CONVERGENCE_SEEDS:-1-60} npm test -w tests/integration -- sync/convergence.test.ts
bash scripts/build.sh native
QUILLORY_CRASH_TRIALS=${QUILLORY_CRASH_TRIALS:-200} bash scripts/with-display.sh bash tests/e2e/desktop-crash.sh
