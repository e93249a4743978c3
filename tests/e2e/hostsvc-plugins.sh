#!/usr/bin/env bash
# The plugin commands and credential commands through the real program:
# credentials against gnome-keyring (the secret never reaches the log), launch
# at login, the URL opener's scope with a stand-in browser, window focus
# events and window operations.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_CONFIG_HOME=$HOST_TMP/xdg-config XDG_RUNTIME_DIR=$HOST_TMP/run
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A private keyring on this bus, unlocked with a throw-away password.
printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring 2>/dev/null; host_cleanup' EXIT
wait_until 10 "gnome-keyring owns org.freedesktop.secrets on the session bus" secret_service_owned || fail "the keyring did not start"

# A stand-in browser: records the address it is asked to open.
cat >"$HOST_TMP/browser" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$HOST_TMP/opened.txt"
SH
chmod +x "$HOST_TMP/browser"
printf '[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n' \
  "$HOST_TMP/browser" >"$XDG_DATA_HOME/applications/stand-in-browser.desktop"
gio mime x-scheme-handler/https stand-in-browser.desktop >/dev/null
gio mime x-scheme-handler/http stand-in-browser.desktop >/dev/null

host_start
host_load_quick_add
host_wait quick-add "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'" >/dev/null || fail "quick-add page"

# --- credentials
secret='rt-7f3a9c-SECRET-never-logged'
[ "$(host_invoke main "'keychain_get'")" = null ] || fail "no entry should read null"
[ "$(host_invoke main "'keychain_set', {secret: '$secret'}")" = null ] || fail "keychain_set"
got=$(host_invoke quick-add "'keychain_get'")
[ "$got" = "\"$secret\"" ] || fail "keychain_get from another window: $got"
[ "$(secret-tool lookup service ai.fenwater.quillory account refresh-token)" = "$secret" ] || fail "not in the Secret Service"
[ "$(host_invoke main "'keychain_set', {}")" = '"error: invalid args `secret` for command `keychain_set`: command keychain_set missing required key secret"' ] ||
  fail "missing secret text"
[ "$(host_invoke main "'keychain_delete'")" = null ] || fail "keychain_delete"
[ "$(host_invoke main "'keychain_delete'")" = null ] || fail "keychain_delete twice"
[ "$(host_invoke main "'keychain_get'")" = null ] || fail "read after delete"
! grep -q "$secret" "$HOST_LOG" || fail "the secret reached the log"
pass "credentials round-trip through the Secret Service; missing reads null; the secret is not logged"

# --- launch at login
entry=$XDG_CONFIG_HOME/autostart/Quillory.desktop
[ "$(host_invoke main "'plugin:autostart|is_enabled'")" = false ] || fail "autostart on at first"
[ "$(host_invoke main "'plugin:autostart|enable'")" = null ] || fail "enable"
grep -qx "Exec=$(readlink -f "$HOST_BIN")" "$entry" || fail "autostart entry: $(cat "$entry")"
[ "$(host_invoke main "'plugin:autostart|is_enabled'")" = true ] || fail "is_enabled after enable"
[ "$(host_invoke main "'plugin:autostart|disable'")" = null ] || fail "disable"
[ ! -e "$entry" ] || fail "entry left after disable"
[ "$(host_invoke main "'plugin:autostart|is_enabled'")" = false ] || fail "is_enabled after disable"
pass "launch at login writes and removes $entry"

# --- opening addresses: the scope decides
[ "$(host_invoke main "'plugin:opener|open_url', {url: 'https://example.com/'}")" = '"error: Not allowed to open url https://example.com/"' ] ||
  fail "out-of-scope refusal"
[ "$(host_invoke main "'plugin:opener|open_url', {url: 'http://127.0.0.1:3010/devices'}")" = '"error: Not allowed to open url http://127.0.0.1:3010/devices"' ] ||
  fail "local service outside /auth/oauth"
[ "$(host_invoke main "'plugin:opener|open_path', {path: '/etc'}")" = '"error: Command plugin:opener|open_path not allowed by ACL"' ] || fail "open_path"
[ "$(host_invoke main "'plugin:opener|open_url', {url: 'http://127.0.0.1:3010/auth/oauth/google/start?client=desktop'}")" = null ] ||
  fail "in-scope address refused"
wait_until 5 "the stand-in browser is asked to open an address" test -s "$HOST_TMP/opened.txt" || true
[ "$(cat "$HOST_TMP/opened.txt" 2>/dev/null)" = 'http://127.0.0.1:3010/auth/oauth/google/start?client=desktop' ] ||
  fail "the browser got: $(cat "$HOST_TMP/opened.txt" 2>/dev/null)"
pass "the opener hands in-scope addresses to the system browser and refuses the rest"

# --- window operations and focus events
host_eval main "window.__focus = []; await window.__QUILLORY_HOST__.listen('quillory://window-focus', (p) => window.__focus.push(p.label)); return true" >/dev/null
[ "$(host_invoke main "'open_note_window', {noteId: 'focus-probe'}")" = null ] || fail "open note"
host_wait main "return window.__focus.includes('note-focus-probe')" >/dev/null || fail "no focus event for the note window"
host_wait note-focus-probe "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'" >/dev/null || fail "note page"
[ "$(host_invoke note-focus-probe "'plugin:window|hide'")" = null ] || fail "hide: $(host_invoke note-focus-probe "'plugin:window|hide'")"
[ "$(host_window note-focus-probe visible)" = false ] || fail "hide did not hide"
[ "$(host_invoke main "'plugin:window|close'")" = null ] || fail "close main"
[ "$(host_window main visible)" = false ] || fail "closing main should hide it"
[ "$(host_window main label)" = main ] || fail "main window was destroyed"
# Permission follows whether this bus can reach a notification service.
bus_call() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null; }
granted=false
if bus_call ListActivatableNames | grep -q '"org.freedesktop.Notifications"' ||
  bus_call NameHasOwner string:org.freedesktop.Notifications | grep -q true; then granted=true; fi
[ "$(host_invoke quick-add "'plugin:notification|is_permission_granted'")" = "$granted" ] ||
  fail "permission answer: $(host_invoke quick-add "'plugin:notification|is_permission_granted'") where a notification service reachable is $granted"
pass "window hide and close act on the calling window; focus changes reach the pages"
