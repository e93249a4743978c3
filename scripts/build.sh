#!/usr/bin/env bash
# build.sh app|native|tsan — the web interface into app/dist, then the native host embedding it.
# Nothing is rebuilt when nothing changed: the interface is built again only
# when its sources (app/ and the shared packages/), the lock file or its VITE_
# build settings differ from the last build (build/app-inputs.sha256), and
# Ninja decides for the host.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-native}
jobs=$(nproc)
app_stamp=build/app-inputs.sha256

# One digest over everything the interface's build reads.
app_inputs() {
  {
    find app packages -name node_modules -prune -o -path app/dist -prune -o -type f -print | LC_ALL=C sort | xargs sha256sum
    sha256sum package-lock.json
    env | grep '^VITE_' | LC_ALL=C sort || true
  } | sha256sum | cut -d' ' -f1
}

build_app() {
  local inputs
  inputs=$(app_inputs)
  if [ -f app/dist/index.html ] && [ "$(cat "$app_stamp" 2>/dev/null)" = "$inputs" ]; then
    echo "== the web interface (app/dist) is up to date"
    return
  fi
  echo "== building the web interface (app/dist)"
  rm -f "$app_stamp"
  npm run build -w app
  mkdir -p build
  echo "$inputs" >"$app_stamp"
}

build_native() {
  echo "== building the native host"
  # Ninja re-runs CMake by itself when a CMakeLists.txt changed.
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
