#!/usr/bin/env bash
# Benchmarks: speed and memory targets live here, never in timed tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh native >/dev/null
cmake -S . -B build -DQUILLORY_BENCH=ON >/dev/null && cmake --build build -j "$(nproc)" >/dev/null
for b in build/bench/*; do [ -x "$b" ] && "$b"; done
npm run bench -w app --if-present
npm run bench -w service --if-present
npm run bench -w tests/integration --if-present
for b in tests/bench/*.sh; do [ -e "$b" ] && bash scripts/with-display.sh bash "$b"; done
true
