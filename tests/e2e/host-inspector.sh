#!/usr/bin/env bash
# WebKit's inspector variables open no port: the program started with them by
# hand runs, and its web processes run, without them. Only a test build that
# the end-to-end tests drive (QUILLORY_AUTOMATION=1) keeps them; that start
# comes first and shows that the port looked for opens when they are honoured.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST_TRAY=0
source tests/host/lib.sh
[ -x "$HOST_BIN" ] || fail "missing $HOST_BIN: build first"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listening() { [ -n "$(ss -Hltn "sport = :$1")" ]; }
web_processes() {
  local pid
  for pid in $(host_tree "$HOST_PID" | grep -vx "$HOST_PID"); do
    grep -q '^WebKitWebProces' "/proc/$pid/comm" 2>/dev/null && echo "$pid"
  done
  return 0
}
window_and_web_process() {
  [ -n "$(xdotool search --onlyvisible --pid "$HOST_PID" --name '^Quillory$' 2>/dev/null)" ] && [ -n "$(web_processes)" ]
}

driven=$(free_port)
host_start WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$driven"
wait_until 20 "the driven test build's inspector listens" listening "$driven" ||
  fail "the inspector of a driven test build did not open: the check below would prove nothing"
host_stop
pass "a driven test build keeps the inspector variables"

http_port=$(free_port)
server_port=$(free_port)
rm -rf "$HOST_DATA" && mkdir -p "$HOST_DATA"
env -u QUILLORY_AUTOMATION -u QUILLORY_AUTOMATION_SOCKET QUILLORY_DATA_DIR="$HOST_DATA" \
  WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$http_port" WEBKIT_INSPECTOR_SERVER="127.0.0.1:$server_port" \
  "$HOST_BIN" >"$HOST_LOG" 2>&1 &
HOST_PID=$!
wait_until 60 "the main window and its web process are up" window_and_web_process ||
  fail "the program started by hand did not show its main window"
for port in "$http_port" "$server_port"; do
  ! listening "$port" || fail "the program listens on the inspector's port $port"
done
# The program's own /proc environ keeps the block it was started with; the web
# processes it started show what it handed on.
for pid in $(web_processes); do
  ! tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^WEBKIT_INSPECTOR' ||
    fail "process $pid ($(cat "/proc/$pid/comm")) still has an inspector variable"
done
pass "started by hand with the inspector variables, the program opens no inspector port"
