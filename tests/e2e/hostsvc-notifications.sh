#!/usr/bin/env bash
# Notifications against a stand-in notification service, on a bus of their
# own that activates nothing (so no installed daemon can answer instead).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLORY_BUILD_DIR:-build}
bin=$build/src/platform/notifications_test
[ -x "$bin" ] || { echo "missing $bin: build first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source tests/host/bus.sh
write_bus_config "$tmp"
source tests/host/gtest.sh
run_gtest dbus-run-session --config-file="$tmp/bus.conf" -- env QUILLORY_NOTIFY_TEST=1 "$bin"
