#!/usr/bin/env bash
# Long fault runs, kept out of `make test`: the randomized convergence run over
# many seeds (QUILLORY_CONVERGENCE_SEEDS, default 1-60).
set -euo pipefail
cd "$(dirname "$0")/.."
QUILLORY_CONVERGENCE_SEEDS=${QUILLORY_CONVERGENCE_SEEDS:-1-60} npm test -w tests/integration -- sync/convergence.test.ts
