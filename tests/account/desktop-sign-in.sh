# Signing the desktop program's main window in against the local service, for
# display tests that have sourced tests/host/lib.sh and tests/account/service.sh:
#   start_keyring                   a fresh, unlocked Secret Service for the refresh token (sets KEYRING_PID)
#   sign_in_main <email>            asks for an e-mail link on the sign-in page (tests/desktop/sign-in.mts)
#                                   and starts the program again with the link's deep link, as the
#                                   browser's hand-off does; the caller waits for the screen it expects
KEYRING_PID=

start_keyring() {
  export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_RUNTIME_DIR=$HOST_TMP/run
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  KEYRING_PID=$!
  # Nothing may call the Secret Service before this daemon holds its name: the
  # bus would start a keyring of its own for that call, one without the
  # unlocked collection, which then asks for a password nobody can type.
  wait_until 60 "gnome-keyring owns org.freedesktop.secrets on the session bus" keyring_owned ||
    fail "the Secret Service did not take its name on the bus"
  # Ready once an item can be stored and removed.
  wait_until 20 "the Secret Service stores an item" keyring_stores || fail "the Secret Service did not start"
}
keyring_owned() {
  secret_service_owned && return 0
  kill -0 "$KEYRING_PID" 2>/dev/null || fail "the Secret Service exited while starting"
  return 1
}
keyring_stores() {
  printf probe | secret-tool store --label probe quillory-test probe >/dev/null 2>&1 || return 1
  secret-tool clear quillory-test probe >/dev/null 2>&1 || true
}

sign_in_main() {
  local deep
  deep=$(node --import "$HOST_ROOT/node_modules/tsx/dist/loader.mjs" "$HOST_ROOT/tests/desktop/sign-in.mts" "$1" 9>&-) ||
    fail "no sign-in link for $1"
  env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "$deep" >/dev/null 2>&1 || fail "the second start failed"
}
