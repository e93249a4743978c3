#!/usr/bin/env bash
# The command path through the real bridge: arguments of any size arrive whole
# (a 32 MB one travels in parts, a surrogate pair across a part's edge
# included) while another window's calls go on; arguments the JSON reader
# refuses answer "invalid JSON arguments"; answers given at once or after a
# slow statement reach their own calls; the app commands and emit_to answer
# (the steps: tests/desktop/commands.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
host_start
host_load_quick_add
node --import tsx tests/desktop/commands.mts || fail "the command path scenario failed"
