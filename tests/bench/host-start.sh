#!/usr/bin/env bash
# Cold start, signed in: from process start to the main window showing the
# Today screen with its timetable painted (the second animation frame after
# the timetable is in the page), next to a bare WebKitGTK window's tiny page
# timed the same way (the second frame after its content is in the page),
# alternating. The program keeps its data folder and signed-in
# account between its starts, as a user's does. Goal: ratio <= 1.5.
# The program talks to the local service on 127.0.0.1:3010: this benchmark
# holds that port's lock.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a session bus (run under scripts/with-display.sh)" >&2; exit 1; }
HOST_TRAY=0
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null
# Eleven of each: on a shared machine single starts of either side swing by
# a hundred milliseconds and more, and five let one slow start move a median.
RUNS=${RUNS:-11}

source tests/support/port-3010.sh
hold_port_3010
SERVICE_PORT=3010 source tests/account/service.sh QUILLORY_TEST_MINT=1
source tests/account/desktop-sign-in.sh
start_keyring
trap 'host_cleanup; cleanup_service; kill "$KEYRING_PID" 2>/dev/null; true' EXIT

# Signed in once, unmeasured; the session's services (accessibility bus,
# portals, the keyring) are warm from here on. The main window's page side
# (tests/bench/host-start.mts) is loaded first, once: it idles between its
# steps, and no measured start runs beside a process loading it. (Loaded
# after the sign-in, it came too late to see Today: a new account's
# first-run page follows Today at once.)
host_steps tests/bench/host-start.mts
host_start
sign_in_main "start-bench-$$@example.com"
host_step today >/dev/null || fail "the main window did not reach Today after signing in"
host_stop
"$BARE" start >/dev/null 2>&1 || true

app_runs=(); bare_runs=()
for _ in $(seq "$RUNS"); do
  t0=$(date +%s%3N)
  host_start
  # The wall-clock time of the frame after the timetable first appeared.
  painted=$(host_step painted) || fail "no timetable in the main window"
  host_stop
  app_runs+=("$(awk -v a="$painted" -v b="$t0" 'BEGIN { printf "%.0f", a - b }')")

  t0=$(date +%s%3N)
  bpainted=$("$BARE" start 2>/dev/null | awk '/^painted_epoch_ms/ { print $2 }')
  bare_runs+=("$(awk -v a="$bpainted" -v b="$t0" 'BEGIN { printf "%.0f", a - b }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
app=$(median "${app_runs[@]}"); bare=$(median "${bare_runs[@]}")
echo "start: signed-in Today with its timetable ${app} ms (runs: ${app_runs[*]}), bare window ${bare} ms (runs: ${bare_runs[*]})"
echo "start: signed-in first paint / bare window = $(awk -v a="$app" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
