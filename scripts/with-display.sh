#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb + openbox) and a private session bus.
set -euo pipefail
if [ -z "${QUILLORY_IN_DISPLAY:-}" ]; then
  export QUILLORY_IN_DISPLAY=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
export GDK_BACKEND=x11
# Windows shown before the window manager runs would miss its decorations and
# focus rules: wait until it answers (a loaded machine may take a while). One
# that exits or does not answer is started again, twice at most, saying why.
wm=
trap 'kill $wm 2>/dev/null || true' EXIT
wm_log=$(mktemp)
for attempt in 1 2 3; do
  openbox >"$wm_log" 2>&1 &
  wm=$!
  deadline=$((SECONDS + 60))
  until wmctrl -m >/dev/null 2>&1 || [ "$SECONDS" -ge "$deadline" ]; do
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  wmctrl -m >/dev/null 2>&1 && break
  echo "the window manager did not start (attempt $attempt): $(tail -n 3 "$wm_log")" >&2
  # One that runs without answering is stopped before the next is started.
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
done
rm -f "$wm_log"
wmctrl -m >/dev/null 2>&1 || exit 1
"$@"
