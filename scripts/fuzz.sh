#!/usr/bin/env bash
# Short libFuzzer runs of the native parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_FUZZ=ON -DQUILLORY_GUI=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for f in build-fuzz/fuzz/*; do
  [ -x "$f" ] || continue
  echo "== $f"
  "$f" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1
done
