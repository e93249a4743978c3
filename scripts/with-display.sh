#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb + openbox) and a private session bus.
set -euo pipefail
if [ -z "${QUILLORY_IN_DISPLAY:-}" ]; then
  export QUILLORY_IN_DISPLAY=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
export GDK_BACKEND=x11
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# Windows shown before the window manager runs would miss its decorations and
# focus rules: wait until it answers (a loaded machine may take a while).
deadline=$((SECONDS + 60))
until wmctrl -m >/dev/null 2>&1 || [ "$SECONDS" -ge "$deadline" ]; do
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
wmctrl -m >/dev/null 2>&1 || { echo "the window manager did not start" >&2; exit 1; }
"$@"
