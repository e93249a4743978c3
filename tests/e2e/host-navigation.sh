#!/usr/bin/env bash
# Navigation and the system browser: a script cannot take the window to
# another origin or open anything; only the user's own click on a link opens
# the system browser, and only for an address inside the URL opener's scope.
# Embedded assets carry their content type (the steps:
# tests/desktop/navigation.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
host_start

node --import tsx tests/desktop/navigation.mts || fail "the navigation scenario failed"

# --- the start with a notification area printed no GTK warnings
if grep -q "CRITICAL" "$HOST_LOG"; then fail "the start printed: $(grep CRITICAL "$HOST_LOG")"; fi
pass "no Gdk-CRITICAL at start with a notification area"
