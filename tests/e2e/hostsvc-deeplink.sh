#!/usr/bin/env bash
# Single instance and deep links with two real processes: the scheme handler
# entry in temporary XDG folders, a second start forwarding a sign-in link
# (directly and through `gio open`), the link as data only, and a link that
# starts the program becoming its current link.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_CONFIG_HOME=$HOST_TMP/xdg-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
host_start
entry=$XDG_DATA_HOME/applications/ai.fenwater.quillory.desktop
[ -f "$entry" ] || fail "no scheme handler entry at $entry"
grep -qx 'MimeType=x-scheme-handler/quillory;' "$entry" || fail "entry lacks the scheme: $(cat "$entry")"
grep -qx "Exec=$(readlink -f "$HOST_BIN") %u" "$entry" || fail "entry's command: $(grep Exec "$entry")"
grep -q 'x-scheme-handler/quillory=ai.fenwater.quillory.desktop' "$XDG_CONFIG_HOME/mimeapps.list" || fail "not the default handler"
[ "$(host_invoke main 'plugin:deep-link|get_current')" = null ] || fail "a start without a link has a current link"
pass "the start registers the scheme handler for this user; no current link"

# --- second starts, with and without links, and gio open (the steps: tests/desktop/deeplink.mts)
node --import tsx tests/desktop/deeplink.mts || fail "the deep-link scenario failed"

# --- a link that starts the program becomes its current link
host_stop
start_link='quillory://auth/callback?token=first-start'
printf '#!/bin/sh\nexec "%s" "%s"\n' "$(readlink -f "$HOST_BIN")" "$start_link" >"$HOST_TMP/start-with-link"
chmod +x "$HOST_TMP/start-with-link"
HOST_BIN=$HOST_TMP/start-with-link host_start
[ "$(host_invoke main 'plugin:deep-link|get_current')" = "[\"$start_link\"]" ] || fail "the starting link is not current"
pass "a link that started the program is read with plugin:deep-link|get_current"
