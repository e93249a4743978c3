#!/usr/bin/env bash
# `make run` as a user runs it, in a terminal (a pseudo-terminal from
# `script`): started twice in a row and stopped with Ctrl+C each time, it ends
# with 0 and leaves no process behind and nothing listening. Without a display
# it serves the browser build; under a display it runs the desktop program,
# whose own end stops the service too. A service of this checkout that is
# already running is used and left running; a foreign program on the port is
# named, and nothing starts.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/wait.sh
work=$(mktemp -d /tmp/quillory-make-run.XXXXXX)
export QUILLORY_SERVICE_DATA=$work/service-data XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
SCRIPT_PID=
session=
others=()
cleanup() {
  exec 7>&-
  if [ -n "$session" ]; then pkill -KILL -s "$session" 2>/dev/null || true; fi
  for pid in "${others[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/terminal.log" ]; then sed 's/^/  make run: /' "$work/terminal.log" >&2; fi
  exit 1
}
pass() { echo "ok: $*"; }

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() { node tests/support/ports.mjs free; }

# Starts `make run` in a pseudo-terminal with the given environment changes
# (arguments of env); its keyboard is fd 7, its screen $work/terminal.log,
# and every process it starts stays in the session $session.
start_make_run() {
  rm -f "$work/terminal.log" "$work/keys" "$work/session"
  mkfifo "$work/keys"
  # Started in the background, script would inherit Ctrl+C ignored, as no
  # terminal's shell would hand it on. The shell script starts leads the
  # session script makes for it: it writes its pid, the session's id, before
  # it becomes make, so a run that ends at once (a taken port) is still found.
  env --default-signal=INT,QUIT "$@" script -qfec "echo \$\$ >'$work/session'; exec make run" "$work/terminal.log" <"$work/keys" >/dev/null 2>&1 &
  SCRIPT_PID=$!
  exec 7>"$work/keys"
  wait_until 10 "script starts make run" session_known || fail "script did not start make run"
  session=$(cat "$work/session")
}
session_known() { grep -qx '[0-9][0-9]*' "$work/session" 2>/dev/null; }
script_ended() { ! kill -0 "$SCRIPT_PID" 2>/dev/null; }
on_screen() { grep -qF -- "$1" "$work/terminal.log" 2>/dev/null; }
on_screen_or_ended() { on_screen "$1" || script_ended; }
# Waits for text on the terminal (deadline in seconds, 300 by default: a build may run first).
wait_screen() {
  wait_until "${2:-300}" "the terminal shows \"$1\"" on_screen_or_ended "$1" || true
  on_screen "$1"
}
# Waits (60 s) for make run to end; its exit code in RUN_EXIT ("running" if it did not end).
wait_end() {
  RUN_EXIT=running
  wait_until 60 "make run ends" script_ended 2>/dev/null || return 0
  RUN_EXIT=0
  wait "$SCRIPT_PID" || RUN_EXIT=$?
  exec 7>&-
}
ctrl_c() { printf '\003' >&7; }
# Nothing of that run is left: no process in its session, nothing on the port.
check_all_stopped() {
  local left
  # (Exited processes not yet reaped by init count as gone.)
  left=$(ps -s "$session" -o pid=,stat=,args= 2>/dev/null | awk '$2 !~ /^Z/' || true)
  [ -z "$left" ] || fail "$1: processes left behind: $left"
  ! listening "$2" || fail "$1: something still listens on port $2"
  [ ! -e "$QUILLORY_SERVICE_DATA/service.pid" ] || fail "$1: the service's pid file was left behind"
}

# --- without a display: the browser build, stopped with Ctrl+C, twice in a row
port=$(free_port)
for round in 1 2; do
  start_make_run -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_SERVICE_PORT="$port"
  wait_screen "the browser build is served at http://127.0.0.1:$port/" || fail "round $round: the browser build was not served"
  curl -fsS "http://127.0.0.1:$port/" | grep -q '<div id="root">' || fail "round $round: the start page is not served"
  ctrl_c
  wait_end
  [ "$RUN_EXIT" = 0 ] || fail "round $round: Ctrl+C ended make run with $RUN_EXIT"
  ! grep -q "EADDRINUSE\|    at " "$work/terminal.log" || fail "round $round: a stack trace"
  check_all_stopped "round $round without a display" "$port"
done
# Without a display it builds the web interface only, and says so.
grep -qE "== (building )?the web interface \(app/dist\)" "$work/terminal.log" || fail "make run did not say that it builds the web interface"
! grep -q "desktop program\|native host" "$work/terminal.log" || fail "without a display, make run built the desktop program"
pass "without a display, make run twice in a row, each stopped with Ctrl+C, ends with 0 and leaves nothing running"

# --- this checkout's service already runs: it is used, and left running
env QUILLORY_SERVICE_PORT="$port" node --import tsx service/src/main.ts >"$work/own-service.log" 2>&1 &
own=$!
others+=("$own")
own_service_up() { listening "$port" && [ -f "$QUILLORY_SERVICE_DATA/service.pid" ]; }
wait_until 30 "this checkout's own service listens on port $port" own_service_up ||
  fail "the service of this checkout did not start: $(cat "$work/own-service.log")"
start_make_run -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_SERVICE_PORT="$port"
wait_screen "already runs on port $port (pid $own" || fail "the running service of this checkout was not recognised"
wait_end
[ "$RUN_EXIT" = 0 ] || fail "make run with the service already running ended with $RUN_EXIT"
kill -0 "$own" 2>/dev/null && listening "$port" || fail "make run stopped a service it had not started"
kill "$own"
wait "$own" || true
pass "a service of this checkout already on the port is used and left running"

# --- a foreign program on the port: named, nothing started
# In this node process, not in a child of tsx's launcher, so that the kill below ends it.
node tests/support/ports.mjs hold "$port" &
foreign=$!
others+=("$foreign")
wait_until 10 "the foreign program listens on port $port" listening "$port" || fail "the foreign program did not listen"
start_make_run -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_SERVICE_PORT="$port"
wait_end
[ "$RUN_EXIT" != 0 ] && [ "$RUN_EXIT" != running ] || fail "make run went on with a foreign program on its port ($RUN_EXIT)"
grep -q "Port $port is in use by another program" "$work/terminal.log" || fail "the taken port was not named"
! grep -q "    at " "$work/terminal.log" || fail "a stack trace for a taken port"
[ -z "$(ps -s "$session" -o stat= 2>/dev/null | grep -v '^Z' || true)" ] || fail "make run left processes with a taken port"
kill "$foreign"
wait "$foreign" 2>/dev/null || true
pass "a foreign program on the port is named and nothing starts"

# --- under the display: the desktop program talks to port 3010, shared by
# everything in this network namespace, so this part holds that port's lock.
if [ -z "${DISPLAY:-}" ]; then echo "SKIP: the desktop part needs a display (run under scripts/with-display.sh)"; exit 0; fi
source tests/support/port-3010.sh
hold_port_3010
listening 3010 && fail "port 3010 is taken although its lock is held"
window_shown() { wmctrl -lp | awk '$NF == "Quillory" { found = 1 } END { exit !found }'; }
for round in 1 2; do
  start_make_run
  window_shown_or_ended() { window_shown || script_ended; }
  wait_until 300 "the desktop program shows its window" window_shown_or_ended || true
  window_shown || fail "round $round: the desktop program did not show its window"
  listening 3010 || fail "round $round: the local service is not on port 3010"
  if [ "$round" = 1 ]; then
    ctrl_c
  else
    # Without a notification area, closing the main window ends the program.
    wmctrl -c Quillory
  fi
  wait_end
  [ "$RUN_EXIT" = 0 ] || fail "round $round: make run ended with $RUN_EXIT"
  check_all_stopped "round $round under a display" 3010
done
pass "under a display, Ctrl+C and the program's own end stop the program and the service; make run ends with 0"
# make run's build shares the test build's compiler cache: what it started
# must still be the program without the tests' automation switch.
! grep -aqE 'start_automation|QUILLORY_AUTOMATION_SOCKET' build-run/quillory ||
  fail "build-run/quillory holds the tests' automation switch"
pass "the program make run built has no automation switch"
