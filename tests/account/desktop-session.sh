# Sourced (after tests/host/lib.sh) by display tests of the signed-in desktop
# program. The program talks to the local service on 127.0.0.1:3010, so this
# holds that port's lock (file descriptor 9) for the rest of the test, starts
# the service there and (unless DESKTOP_SESSION_KEYRING=0) a keyring of the
# test's own, and ends all of it, with the program, when the test exits.
exec 9>/tmp/quillory-3010.lock
flock 9
SERVICE_PORT=3010 source tests/account/service.sh
source tests/account/desktop-sign-in.sh
trap 'host_cleanup; cleanup_service; [ -n "$KEYRING_PID" ] && kill "$KEYRING_PID" 2>/dev/null; true' EXIT
[ "${DESKTOP_SESSION_KEYRING:-1}" = 0 ] || start_keyring
