#!/usr/bin/env bash
# build.sh app|native|tsan — the web interface into app/dist, then the native host embedding it.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-native}
jobs=$(nproc)

build_app() {
  echo "== building the web interface (app/dist)"
  npm run build -w app
}

build_native() {
  echo "== building the native host"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs"
}

build_tsan() {
  echo "== building the database bridge under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_TSAN=ON -DQUILLORY_GUI=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
}

case "$what" in
  app) build_app ;;
  native) build_app; build_native ;;
  tsan) build_tsan ;;
  *) echo "usage: build.sh app|native|tsan" >&2; exit 2 ;;
esac
