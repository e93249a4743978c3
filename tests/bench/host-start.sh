#!/usr/bin/env bash
# Cold start: process start to the interface's first contentful paint in the
# main window, next to a bare WebKitGTK window loading a tiny page, alternating,
# each with a fresh data folder. Goal: ratio <= 1.5.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null
RUNS=${RUNS:-5}
FCP="const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? performance.timeOrigin + e.startTime : null"

# One unmeasured start of each warms the session's services (accessibility bus, portals).
"$BARE" start >/dev/null 2>&1 || true
host_start; host_stop

app_runs=(); bare_runs=()
for _ in $(seq "$RUNS"); do
  rm -rf "$HOST_DATA"
  t0=$(date +%s%3N)
  host_start
  fcp=null
  for _ in $(seq 100); do
    fcp=$(host_eval main "$FCP" 2>/dev/null || echo null)
    [ "$fcp" != null ] && break
    sleep 0.05
  done
  host_stop
  [ "$fcp" != null ] || fail "no first contentful paint in the main window"
  app_runs+=("$(awk -v a="$fcp" -v b="$t0" 'BEGIN { printf "%.0f", a - b }')")

  t0=$(date +%s%3N)
  bfcp=$("$BARE" start 2>/dev/null | awk '/^fcp_epoch_ms/ { print $2 }')
  bare_runs+=("$(awk -v a="$bfcp" -v b="$t0" 'BEGIN { printf "%.0f", a - b }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
app=$(median "${app_runs[@]}"); bare=$(median "${bare_runs[@]}")
echo "start: first paint ${app} ms (runs: ${app_runs[*]}), bare window ${bare} ms (runs: ${bare_runs[*]})"
echo "start: first paint / bare window = $(awk -v a="$app" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
