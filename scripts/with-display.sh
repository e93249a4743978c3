#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb + openbox) and a private session bus.
set -euo pipefail
if [ -z "${QUILLORY_IN_DISPLAY:-}" ]; then
  export QUILLORY_IN_DISPLAY=1
  # A runtime folder of the session's own, for the services its bus starts:
  # without one, every session's document portal mounted its file system on
  # the same folder of the home cache, one over the other.
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/quillory-run.XXXXXX)
  export XDG_RUNTIME_DIR
  exec dbus-run-session -- "$0" "$@"
fi
export GDK_BACKEND=x11
# Its waits scale with QUILLORY_TEST_SLOWDOWN like every other deadline of the tests.
source "$(dirname "$0")/../tests/support/wait.sh"
start_limit=$(scaled 60)
# The display server picks its own free number (-displayfd) and says it once it
# accepts clients: tests run side by side (scripts/test.sh) cannot be given
# the same display, as a number chosen before the server starts could be.
xvfb=
wm=
# The services this session's bus started (the desktop portals, the
# accessibility registry) outlive the bus: left running, they held this
# script's output open, so that a pipeline around it never ended, and piled
# up run after run; a document portal's file system left behind made the next
# program's start wait about 25 s. They end with the session (the document
# portal on no signal but KILL; each is known by the bus address it was
# started for), and the portal's file system is taken off the session's
# runtime folder, which goes too.
end_session_services() {
  # Each step may find its part gone already, which must not fail the run.
  local file pid
  for file in $(grep -lzxF "DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    kill -KILL "${pid%/environ}" 2>/dev/null || true
  done
  case $XDG_RUNTIME_DIR in
    /tmp/quillory-run.*)
      if grep -qF " $XDG_RUNTIME_DIR/doc " /proc/mounts; then
        fusermount3 -u -z "$XDG_RUNTIME_DIR/doc" 2>/dev/null || fusermount -u -z "$XDG_RUNTIME_DIR/doc" 2>/dev/null ||
          umount -l "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
      fi
      rm -rf "$XDG_RUNTIME_DIR" 2>/dev/null || true
      ;;
  esac
}
trap 'kill $wm $xvfb 2>/dev/null || true; end_session_services' EXIT
display_fifo=$(mktemp -u /tmp/quillory-display.XXXXXX)
mkfifo "$display_fifo"
Xvfb -displayfd 5 -nolisten tcp -screen 0 1920x1200x24 5>"$display_fifo" </dev/null >/dev/null 2>&1 &
xvfb=$!
number=
read -r -t "$start_limit" number <"$display_fifo" || true
rm -f "$display_fifo"
if [ -z "$number" ]; then
  echo "the display server did not start within $start_limit s" >&2
  exit 1
fi
export DISPLAY=:$number
# Windows shown before the window manager runs would miss its decorations and
# focus rules: wait until it answers (a loaded machine may take a while). One
# that exits or does not answer is started again, twice at most, saying why.
# wmctrl itself can hang on a display that does not answer: each ask is bounded.
wm_answers() { timeout "$(scaled 10)" wmctrl -m >/dev/null 2>&1; }
wm_log=$(mktemp)
for attempt in 1 2 3; do
  openbox >"$wm_log" 2>&1 &
  wm=$!
  deadline=$((SECONDS + start_limit))
  until wm_answers || [ "$SECONDS" -ge "$deadline" ]; do
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  wm_answers && break
  echo "the window manager did not start (attempt $attempt): $(tail -n 3 "$wm_log")" >&2
  # One that runs without answering is stopped before the next is started.
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
done
rm -f "$wm_log"
wm_answers || exit 1
"$@"
