#!/usr/bin/env bash
# The sign-in hand-off through Debian's xdg-open on a desktop that is neither
# GNOME nor KDE (XDG_CURRENT_DESKTOP unset): xdg-open's generic opener reads
# the scheme handler's entry itself and must start the program from its Exec
# line, which then forwards the link to the running process (the steps:
# tests/desktop/xdg-open.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_CONFIG_HOME=$HOST_TMP/xdg-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
host_start
node --import tsx tests/desktop/xdg-open.mts || fail "the xdg-open scenario failed"
