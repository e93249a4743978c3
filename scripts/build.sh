#!/usr/bin/env bash
# build.sh app|e2e|program|native|native-early|tsan — the web interface into
# app/dist, then the native host embedding it: `program` builds the desktop
# program alone as a user gets it, without the tests' automation switch
# (build-run/quillory, what `make run` starts), `native` everything of the
# test build in build/ (the program, the test programs and the tests'
# stand-ins), `native-early` the part of it that does not embed the interface
# (the target native_before_interface: it needs neither app/dist nor the npm
# packages, so make test compiles it while they install), `tsan` the
# bridge's tests under ThreadSanitizer. `e2e` builds the interface in its e2e mode (its start-up
# hands the browser tests its database) into build/app-e2e, which those tests
# share instead of each building its own.
# Nothing is rebuilt when nothing changed: the interface is built again only
# when its sources (app/ and the shared packages/), the lock file or its VITE_
# build settings differ from the last build (build/app-inputs.sha256), and
# Ninja decides for the host. CMAKE_BUILD_PARALLEL_LEVEL, when set, is the
# number of compilers run at once (else one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-native}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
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
  # Its typecheck is the lint's (scripts/lint.sh), not the build's.
  (cd app && npx vite build)
  mkdir -p build
  echo "$inputs" >"$app_stamp"
}

# The same digest decides for the e2e build; a lock keeps two tests of one
# checkout from building it at once, and the folder is swapped in whole.
build_e2e_app() {
  mkdir -p build
  exec 8>build/app-e2e.lock
  flock 8
  local inputs stamp=build/app-e2e-inputs.sha256
  inputs=$(app_inputs)
  if [ -f build/app-e2e/index.html ] && [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ]; then
    echo "== the web interface's e2e build (build/app-e2e) is up to date"
    exec 8>&-
    return
  fi
  echo "== building the web interface's e2e build (build/app-e2e)"
  rm -f "$stamp"
  rm -rf build/app-e2e.new
  (cd app && npx vite build --mode e2e --outDir ../build/app-e2e.new --emptyOutDir --logLevel warn)
  rm -rf build/app-e2e
  mv build/app-e2e.new build/app-e2e
  echo "$inputs" >"$stamp"
  exec 8>&-
}

# The test build: the end-to-end tests drive its program through the
# automation socket. It is compiled for a quick build: each library's sources
# as one unit (the JSON library's and the toolkit's headers are read once per
# library, not once per file) and debug information reduced to line tables,
# which backtraces and profiles need; the optimisation stays. The benchmarks'
# build (scripts/bench.sh) compiles every file on its own with full flags.
# Ninja re-runs CMake by itself when a CMakeLists.txt changed.
quick_build=(-DCMAKE_UNITY_BUILD=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The test build and make run's build compile the same units but one (the
# automation switch's), through a compiler cache they share (build/ccache):
# whichever builds second takes the other's objects. Paths under the checkout
# are hashed relative to the build folder, and the folder itself is not, so
# build/ and build-run/ find each other's entries; the compiler's dependency
# output stands in for a second, preprocessing run.
launcher=
if command -v ccache >/dev/null; then
  launcher="env;CCACHE_DIR=$PWD/build/ccache;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_DEPEND=1;ccache"
  quick_build+=("-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
fi
# Whether build folder $1 is configured with the launcher of this checkout.
has_launcher() {
  [ -z "$launcher" ] || grep -qxF "CMAKE_CXX_COMPILER_LAUNCHER:UNINITIALIZED=$launcher" "$1/CMakeCache.txt" 2>/dev/null ||
    grep -qxF "CMAKE_CXX_COMPILER_LAUNCHER:STRING=$launcher" "$1/CMakeCache.txt" 2>/dev/null
}
configure_native() {
  grep -qx 'QUILLORY_TEST_AUTOMATION:BOOL=ON' build/CMakeCache.txt 2>/dev/null &&
    grep -qx 'CMAKE_UNITY_BUILD:BOOL=ON' build/CMakeCache.txt && has_launcher build && [ -f build/build.ninja ] && return
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_TEST_AUTOMATION=ON "${quick_build[@]}" >/dev/null
}

# What make run starts has a build of its own, the same but for the
# automation switch, so that neither build undoes the other's configuration.
configure_program() {
  grep -qx 'QUILLORY_TEST_AUTOMATION:BOOL=OFF' build-run/CMakeCache.txt 2>/dev/null && has_launcher build-run &&
    [ -f build-run/build.ninja ] && return
  cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_TEST_AUTOMATION=OFF "${quick_build[@]}" >/dev/null
}

build_program() {
  echo "== building the desktop program only (build-run/quillory, without the tests' automation); make test builds the test build"
  configure_program
  cmake --build build-run -j "$jobs" --target quillory
}

build_native() {
  echo "== building the native host and its test programs"
  configure_native
  cmake --build build -j "$jobs"
}

build_native_early() {
  echo "== building the native host's targets that do not embed the web interface"
  configure_native
  cmake --build build -j "$jobs" --target native_before_interface
}

build_tsan() {
  echo "== building the database bridge under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_TSAN=ON -DQUILLORY_GUI=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
  cmake --build build-tsan -j "$jobs"
}

case "$what" in
  app) build_app ;;
  e2e) build_e2e_app ;;
  program) build_app; build_program ;;
  native) build_app; build_native ;;
  native-early) build_native_early ;;
  tsan) build_tsan ;;
  *) echo "usage: build.sh app|e2e|program|native|native-early|tsan" >&2; exit 2 ;;
esac
