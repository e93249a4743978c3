#!/usr/bin/env bash
# Every stop during start-up reaches the crash client while usage sharing is
# on: a start that cannot build the application (no display) and a start whose
# set-up fails (a file where the data folder belongs). Each ends with 101 and
# one report, without the message text; with sharing off nothing is sent.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

reports=$HOST_TMP/reports
mkdir -p "$reports"
# The receiver (tests/desktop/report-receiver.mts) runs in this node process,
# not in a child of tsx's launcher, so that the kill below ends it.
node --import tsx tests/desktop/report-receiver.mts "$reports" >"$HOST_TMP/port" &
receiver=$!
trap 'kill $receiver 2>/dev/null; host_cleanup' EXIT
wait_until 10 "the report receiver prints its port" test -s "$HOST_TMP/port" || fail "the report receiver did not start"
dsn="http://b04e6c2a9f1d83e5c7a0f2b4d6e8a1c3@127.0.0.1:$(cat "$HOST_TMP/port")/1"

start_expecting_101() {  # name, then env assignments for the start
  local name=$1; shift
  local code=0
  env "$@" QUILLORY_CRASH_DSN="$dsn" "$HOST_BIN" >"$HOST_TMP/$name.log" 2>&1 || code=$?
  [ "$code" = 101 ] || fail "$name: ended with $code: $(cat "$HOST_TMP/$name.log")"
}
count() { ls "$reports" | wc -l; }

start_expecting_101 nodisplay -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_DATA_DIR="$HOST_TMP/data1"
[ "$(count)" = 1 ] || fail "no report of a start without a display"
r=$(cat "$reports/1.json")
echo "$r" | grep -q '"type":"error while building the app"' || fail "report: $r"
echo "$r" | grep -q 'cannot open a display' && fail "the message text was sent: $r"
pass "a start that cannot build the application is reported, without its message"

printf x >"$HOST_TMP/not-a-folder"
start_expecting_101 setup QUILLORY_DATA_DIR="$HOST_TMP/not-a-folder"
grep -q "Failed to setup app: error encountered during setup hook: " "$HOST_TMP/setup.log" || fail "setup message: $(cat "$HOST_TMP/setup.log")"
[ "$(count)" = 2 ] || fail "no report of a failed set-up"
grep -q '"type":"Failed to setup app"' "$reports/2.json" || fail "report: $(cat "$reports/2.json")"
if grep -q "$HOME/" "$reports/1.json" "$reports/2.json"; then fail "a report names the home folder"; fi
pass "a failed set-up is reported; no report names the home folder"

mkdir -p "$HOST_TMP/data3" && : >"$HOST_TMP/data3/share-usage-off"
start_expecting_101 nodisplay-off -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_DATA_DIR="$HOST_TMP/data3"
[ "$(count)" = 2 ] || fail "a report was sent with usage sharing off"
pass "with usage sharing off, a stop sends nothing"
