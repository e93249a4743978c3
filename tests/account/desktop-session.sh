# Sourced (after tests/host/lib.sh) by display tests of the signed-in desktop
# program. The program talks to the local service on 127.0.0.1:3010, so this
# holds that port's lock (file descriptor 9) for the rest of the test, starts
# the service there (its arguments, VAR=value, go to the service's
# environment) and (unless DESKTOP_SESSION_KEYRING=0) a keyring of the test's
# own, and ends all of it, with the program and every process the test put in
# SESSION_PIDS, when the test exits.
source tests/support/port-3010.sh
hold_port_3010
SERVICE_PORT=3010 source tests/account/service.sh "$@"
source tests/account/desktop-sign-in.sh
SESSION_PIDS=()
trap 'host_cleanup; cleanup_service; [ -n "$KEYRING_PID" ] && kill "$KEYRING_PID" 2>/dev/null; for p in "${SESSION_PIDS[@]}"; do kill "$p" 2>/dev/null; done; true' EXIT
[ "${DESKTOP_SESSION_KEYRING:-1}" = 0 ] || start_keyring
