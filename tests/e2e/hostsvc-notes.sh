#!/usr/bin/env bash
# Note windows in the real program: open, open again focuses the same window,
# the identifier rule, and closing: the interface first writes what it holds
# (the flush handshake), then the window goes and its database connection
# closes (the steps: tests/desktop/notes-windows.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

host_start
node node_modules/tsx/dist/cli.mjs tests/desktop/notes-windows.mts || fail "the note windows scenario failed"
