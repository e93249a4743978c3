#!/usr/bin/env bash
# The plugin commands and credential commands through the real program:
# credentials against gnome-keyring (the secret never reaches the log), launch
# at login, the URL opener's scope with a stand-in browser, window focus
# events and window operations (the steps: tests/desktop/plugins.mts).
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
node --import tsx tests/desktop/plugins.mts || fail "the plugin commands scenario failed"
