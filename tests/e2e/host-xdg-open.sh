#!/usr/bin/env bash
# The sign-in hand-off through Debian's xdg-open on a desktop that is neither
# GNOME nor KDE (XDG_CURRENT_DESKTOP unset): xdg-open's generic opener reads
# the scheme handler's entry itself and must start the program from its Exec
# line, which then forwards the link to the running process.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_CONFIG_HOME=$HOST_TMP/xdg-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
host_start
host_eval main "window.__links = []; await window.__QUILLORY_HOST__.listen('deep-link://new-url', (p) => window.__links.push(p)); return true" >/dev/null

link='quillory://auth/callback?token=via-xdg-open'
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION -u BROWSER \
  QUILLORY_DATA_DIR="$HOST_DATA" xdg-open "$link" >>"$HOST_LOG" 2>&1 || fail "xdg-open failed"
host_wait main "return window.__links.length === 1" >/dev/null || fail "xdg-open did not reach the running program"
[ "$(host_eval main 'return window.__links[0]')" = "[\"$link\"]" ] || fail "link: $(host_eval main 'return window.__links[0]')"
pass "xdg-open on a generic desktop hands the sign-in link to the running program"
