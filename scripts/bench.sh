#!/usr/bin/env bash
# Benchmarks: speed and memory targets live here, never in timed tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Measured in a Release build of its own (the test build keeps its debug info).
bash scripts/build.sh app >/dev/null
# The host's benchmarks drive the program through the test automation socket.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLORY_BENCH=ON -DQUILLORY_TEST_AUTOMATION=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
mkdir -p artifacts
log=artifacts/bench.log
{
  for b in build-bench/bench/*; do [ -x "$b" ] && "$b"; done
  npm run bench -w app --if-present
  npm run bench -w service --if-present
  npm run bench -w tests/integration --if-present
  export HOST_BIN=$PWD/build-bench/quillory BARE=$PWD/build-bench/host-bench/bare_webview
  for b in tests/bench/*.sh; do
    [ "$b" = tests/bench/editor-browser.sh ] || bash scripts/with-display.sh bash "$b"
  done
  # The editor in a real browser.
  bash scripts/with-display.sh bash tests/bench/editor-browser.sh
  true
} 2>&1 | tee "$log"
# The headline ratios last, one "R" line each.
echo
grep -E '^[a-z]+( \([a-z]+\))?: [^=]+ = [0-9.]+$' "$log" | sed 's/^/R /' || true
