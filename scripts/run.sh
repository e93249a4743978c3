#!/usr/bin/env bash
# Builds, starts the local service, then the desktop program; without a display,
# the service serves the browser build and this prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh native
service_pid=""
if [ -f service/src/main.ts ]; then
  npm start -w service &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT
  sleep 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/quillory ]; then
  GDK_BACKEND=${GDK_BACKEND:-x11} build/quillory
elif [ -n "$service_pid" ]; then
  echo "No display: the browser build is served at http://127.0.0.1:3010/ (Ctrl+C stops it)."
  wait "$service_pid"
else
  echo "Nothing to run yet: neither the desktop program nor the local service is built." >&2
  exit 1
fi
