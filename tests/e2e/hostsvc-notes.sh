#!/usr/bin/env bash
# Note windows in the real program: open, open again focuses the same window,
# the identifier rule, and closing: the interface first writes what it holds
# (the flush handshake), then the window goes and its database connection
# closes (the steps: tests/desktop/notes-windows.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

host_start
# The scenario reads the quick-add window's page, which loads when first shown.
host_load_quick_add
node --import tsx tests/desktop/notes-windows.mts || fail "the note windows scenario failed"
