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
collect_links() {
  host_eval main "window.__links = []; await window.__QUILLORY_HOST__.listen('deep-link://new-url', (p) => window.__links.push(p)); return true" >/dev/null
}
# Runs a second process with the given arguments and waits for it to end (a
# second start hands over and ends; one still running after 30 s, scaled,
# counts as 124); sets SECOND_EXIT and SECOND_MS.
second_start() {
  local t0=$(date +%s%N)
  SECOND_EXIT=0
  env QUILLORY_DATA_DIR="$HOST_DATA" timeout "$(scaled 30)" "$HOST_BIN" "$@" >>"$HOST_LOG" 2>&1 || SECOND_EXIT=$?
  SECOND_MS=$(( ($(date +%s%N) - t0) / 1000000 ))
}

host_start
entry=$XDG_DATA_HOME/applications/ai.fenwater.quillory.desktop
[ -f "$entry" ] || fail "no scheme handler entry at $entry"
grep -qx 'MimeType=x-scheme-handler/quillory;' "$entry" || fail "entry lacks the scheme: $(cat "$entry")"
grep -qx "Exec=$(readlink -f "$HOST_BIN") %u" "$entry" || fail "entry's command: $(grep Exec "$entry")"
grep -q 'x-scheme-handler/quillory=ai.fenwater.quillory.desktop' "$XDG_CONFIG_HOME/mimeapps.list" || fail "not the default handler"
[ "$(host_invoke main "'plugin:deep-link|get_current'")" = null ] || fail "a start without a link has a current link"
pass "the start registers the scheme handler for this user; no current link"

# --- a second start without arguments shows the hidden main window and emits nothing
collect_links
host_invoke main "'plugin:window|hide'" >/dev/null
[ "$(host_window main visible)" = false ] || fail "main window did not hide"
second_start
[ "$SECOND_EXIT" = 0 ] || fail "second start ended with $SECOND_EXIT"
host_wait_window main visible true || fail "a second start did not show the main window"
[ "$(host_eval main 'return window.__links.length')" = 0 ] || fail "a start without a link emitted an event"
pass "a second start without arguments ends with 0 (${SECOND_MS} ms) and shows the main window"

# --- a second start with the sign-in link forwards it
host_invoke main "'plugin:window|hide'" >/dev/null
link='quillory://auth/callback?token=a%20b'
second_start "$link"
[ "$SECOND_EXIT" = 0 ] || fail "second start with a link ended with $SECOND_EXIT"
host_wait main "return window.__links.length === 1" >/dev/null || fail "no deep-link event in the running process"
[ "$(host_eval main 'return window.__links[0]')" = "[\"$link\"]" ] || fail "event payload: $(host_eval main 'return window.__links[0]')"
host_wait_window main visible true || fail "the link did not show the main window"
[ "$(host_invoke main "'plugin:deep-link|get_current'")" = "[\"$link\"]" ] || fail "current link after forwarding"
pass "a forwarded sign-in link reaches the interface as [\"$link\"] and the main window shows"

# --- a link is data: nothing in it is run, and the text arrives as parsed
trap_file=$HOST_TMP/pwned
evil="QUILLORY://auth/callback?token=\$(touch $trap_file);touch%20$trap_file"
second_start "$evil"
host_wait main "return window.__links.length === 2" >/dev/null || fail "no event for the second link"
got=$(host_eval main 'return window.__links[1][0]')
# As parsed: the scheme lower-cased, the space percent-encoded, nothing else changed.
[ "$got" = "\"quillory://auth/callback?token=\$(touch%20$trap_file);touch%20$trap_file\"" ] || fail "link changed on its way: $got"
second_start "https://example.com/" ; second_start "$link" "--extra"
# Forwarded links arrive in order: once a later good one is here, anything
# the two starts above had forwarded would be here before it.
barrier='quillory://auth/callback?token=after-the-refused-ones'
second_start "$barrier"
host_wait main "return window.__links.length >= 3" >/dev/null || fail "the link after the refused ones did not arrive"
[ "$(host_eval main 'return window.__links.map((l) => l[0])')" = "[\"$link\",$got,\"$barrier\"]" ] ||
  fail "a link of another scheme or with extra arguments was forwarded: $(host_eval main 'return window.__links')"
[ ! -e "$trap_file" ] || fail "something in the link was run"
pass "links are passed on as data only; other schemes and extra arguments forward nothing"

# --- gio open finds the program through the registered entry
gio open 'quillory://auth/callback?token=via-gio' || fail "gio open failed"
host_wait main "return window.__links.length === 4" >/dev/null || fail "gio open did not reach the running program"
[ "$(host_eval main 'return window.__links[3][0]')" = '"quillory://auth/callback?token=via-gio"' ] || fail "gio link"
pass "gio open quillory://... reaches the running program"

# --- a link that starts the program becomes its current link
host_stop
start_link='quillory://auth/callback?token=first-start'
printf '#!/bin/sh\nexec "%s" "%s"\n' "$(readlink -f "$HOST_BIN")" "$start_link" >"$HOST_TMP/start-with-link"
chmod +x "$HOST_TMP/start-with-link"
HOST_BIN=$HOST_TMP/start-with-link host_start
[ "$(host_invoke main "'plugin:deep-link|get_current'")" = "[\"$start_link\"]" ] || fail "the starting link is not current"
pass "a link that started the program is read with plugin:deep-link|get_current"
