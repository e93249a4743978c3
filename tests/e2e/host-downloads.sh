#!/usr/bin/env bash
# Downloads in the desktop program, under Xvfb: a file the page hands over as
# a blob download lands in the XDG downloads folder with its own name, a
# second one of the same name never replaces the first, a link revoked before
# the engine read it is reported as failed and leaves nothing behind, and a
# downloads folder that cannot be made is reported as a failure too (the
# steps: tests/desktop/downloads.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

downloads=$HOST_TMP/Downloads
mkdir -p "$HOST_TMP/config" "$downloads"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$HOST_TMP/config/user-dirs.dirs"
printf 'kept' >"$downloads/notes.txt"

host_start XDG_CONFIG_HOME="$HOST_TMP/config"
node --import tsx tests/desktop/downloads.mts saves "$downloads" || fail "the downloads scenario failed"

# A downloads folder that cannot be made (its parent is a file) fails the download.
host_stop
printf 'file' >"$HOST_TMP/blocked"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$HOST_TMP/blocked/Downloads" >"$HOST_TMP/config/user-dirs.dirs"
host_start XDG_CONFIG_HOME="$HOST_TMP/config"
node --import tsx tests/desktop/downloads.mts blocked || fail "the blocked downloads scenario failed"
