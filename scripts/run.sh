#!/usr/bin/env bash
# make run: builds what it starts, when it changed (the interface, and with a
# display the desktop program in build-run/, without the tests' automation;
# the test build is left to make test), starts the local
# service (or uses the one this checkout already runs), then the desktop
# program; without a display the service serves the browser build and this
# prints where.
#
# When the program ends, or on Ctrl+C, everything started here stops (the
# service and its children, the program and its web processes) and this ends
# with 0. A port taken by another program is named, and nothing is started.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
port=${QUILLORY_SERVICE_PORT:-3010}
data=${QUILLORY_SERVICE_DATA:-$repo/service/data}
export QUILLORY_SERVICE_PORT=$port QUILLORY_SERVICE_DATA=$data

# With a display the desktop program starts; without one only the browser
# build is served, and the desktop program is not built.
display=
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && display=1
if [ -n "$display" ] && [ "$port" != 3010 ]; then
  echo "The desktop program talks to the local service on port 3010; QUILLORY_SERVICE_PORT=$port only suits the browser build." >&2
  exit 1
fi
if [ -n "$display" ]; then
  bash scripts/build.sh program
else
  bash scripts/build.sh app
fi

# With a terminal (input and errors on it), each thing started here runs as a
# job of its own, in the background, and a watcher that ends with it is the
# job in front: Ctrl+C ends the watcher only (not make, this script, or the
# program's helper processes halfway through a start), and this script then
# stops the program in order.
interactive=
if [ -t 0 ] && [ -t 2 ]; then
  interactive=1
  set -m
fi

started=()   # process groups started here, stopped at the end
# Stops the last started first: the program before the service it talks to.
stop_all() {
  local pid i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # Whatever of its group is left (helper processes) goes too.
    kill -TERM -- "-$pid" 2>/dev/null || true
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
}
interrupted=
trap 'interrupted=1; stop_all' INT TERM HUP
trap stop_all EXIT

# Starts "$@" in a process group of its own (a job with a terminal, a new
# session without one); sets STARTED_PID.
start_group() {
  if [ -n "$interactive" ]; then "$@" & else setsid "$@" & fi
  STARTED_PID=$!
  started+=("$STARTED_PID")
}

# Waits until the process ends or the user presses Ctrl+C; sets ENDED_WITH to
# the process's exit code, or to "interrupted".
wait_for() {
  ENDED_WITH=0
  if [ -n "$interactive" ]; then
    tail --pid="$1" -s 0.2 -f /dev/null &
    if ! fg %% >/dev/null; then interrupted=1; fi
  fi
  if [ -n "$interrupted" ]; then ENDED_WITH=interrupted; return; fi
  wait "$1" || ENDED_WITH=$?
  [ -z "$interrupted" ] || ENDED_WITH=interrupted
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# The pid of this checkout's service when it is the one on the port.
our_service() {
  local file=$data/service.pid pid file_port
  [ -f "$file" ] || return 1
  pid=$(sed -nE 's/^\{"pid":([0-9]+),"port":([0-9]+)[,}].*/\1 \2/p' "$file")
  file_port=${pid#* }
  pid=${pid% *}
  [ "$file_port" = "$port" ] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "service/src/main.ts" || return 1
  [ "$(readlink "/proc/$pid/cwd")" = "$repo" ] || return 1
  echo "$pid"
}

service_pid=
if listening; then
  if pid=$(our_service); then
    echo "The local service of this checkout already runs on port $port (pid $pid, data in $data): using it."
    echo "It keeps running after the program ends; stop it with: kill $pid"
  else
    echo "Port $port is in use by another program, not this checkout's local service." >&2
    echo "Stop that program (see: ss -ltnp 'sport = :$port'), then run make run again." >&2
    exit 1
  fi
else
  start_group node --import tsx service/src/main.ts
  service_pid=$STARTED_PID
  for _ in $(seq 300); do
    listening && break
    kill -0 "$service_pid" 2>/dev/null || { echo "the local service did not start" >&2; exit 1; }
    sleep 0.1
  done
  listening || { echo "the local service did not listen on port $port" >&2; exit 1; }
fi

if [ -n "$display" ]; then
  start_group env GDK_BACKEND="${GDK_BACKEND:-x11}" build-run/quillory
  wait_for "$STARTED_PID"
elif [ -n "$service_pid" ]; then
  echo "No display: the browser build is served at http://127.0.0.1:$port/ (Ctrl+C stops it)."
  wait_for "$service_pid"
else
  echo "No display: the browser build is served at http://127.0.0.1:$port/ by the service already running."
  exit 0
fi
stop_all
# Ctrl+C and the program's own end are the normal ways out.
case "$ENDED_WITH" in
  interrupted | 0 | 130 | 143) exit 0 ;;
  *) echo "the program ended with $ENDED_WITH" >&2; exit "$ENDED_WITH" ;;
esac
