#!/usr/bin/env bash
# Credential commands against a real Secret Service: gnome-keyring on the
# private session bus that scripts/with-display.sh provides, then a bus with
# no vault at all. Needs the native build (build/ or $QUILLORY_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLORY_BUILD_DIR:-build}
bin=$build/src/platform/secret_service_test
[ -x "$bin" ] || { echo "missing $bin: build first" >&2; exit 1; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
source tests/host/gtest.sh
source tests/host/bus.sh
source tests/support/wait.sh

home=$(mktemp -d)
keyring=
cleanup() { [ -n "$keyring" ] && kill "$keyring" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT

# A fresh keyring folder, unlocked with a throw-away password fed on stdin.
export XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
wait_until 10 "gnome-keyring owns org.freedesktop.secrets on the session bus" secret_service_owned || exit 1

echo "== against gnome-keyring"
run_gtest env QUILLORY_KEYRING_TEST=keyring "$bin" --gtest_filter='KeychainVault.*'

echo "== on a bus without a Secret Service"
# A bus that activates no services, so nothing can start a vault on demand.
write_bus_config "$home"
run_gtest dbus-run-session --config-file="$home/bus.conf" -- env QUILLORY_KEYRING_TEST=no-service "$bin" --gtest_filter='KeychainNoService.*'
