#!/usr/bin/env bash
# Notifications against a stand-in notification service, on a bus of their
# own that activates nothing (so no installed daemon can answer instead).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLORY_BUILD_DIR:-build}
bin=$(find "$build/src" -name notifications_test -type f -perm -u+x | head -1)
[ -n "$bin" ] || { echo "missing notifications_test in $build: build first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/><allow receive_sender="*"/></policy>
</busconfig>
CONF
source tests/host/gtest.sh
run_gtest dbus-run-session --config-file="$tmp/bus.conf" -- env QUILLORY_NOTIFY_TEST=1 "$bin"
