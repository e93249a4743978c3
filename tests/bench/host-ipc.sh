#!/usr/bin/env bash
# Bridge round trip: invoke('db_query', {sql: 'SELECT 1', params: []}) in
# sequence from the real page of the main window, next to a bare WebKitGTK page
# whose script-message handler replies at once. Goal: ratio <= 1.3; and the
# same while the quick-add window streams database calls of its own. Goal:
# ratio <= 1.5.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null
CALLS=${CALLS:-3000}

host_start
# Measured once the interface has shown its first screen, so its own start-up
# work does not run alongside the first runs.
host_wait main "return document.body.innerText.includes('Sign in')" >/dev/null || fail "the main interface did not start"
host_wait quick-add "return document.body.innerText.includes('Sign in from the main Quillory window.')" >/dev/null ||
  fail "the quick-add interface did not start"
# The main window keeps drawing for a few seconds after its first screen
# (software GL under Xvfb), which slows every call then. Each run first warms
# up for at least 5 s, and on until two rounds of 200 calls agree within 15 %
# (at most 30 s), so it measures the steady round trip.
MEASURE="const host = window.__QUILLORY_HOST__; const args = {sql: 'SELECT 1', params: []};
    const round = async () => { const t = performance.now(); for (let i = 0; i < 200; i++) await host.invoke('db_query', args); return performance.now() - t; };
    const started = performance.now(); let last = await round();
    for (;;) {
      const next = await round(); const waited = performance.now() - started;
      if ((waited > 5000 && Math.abs(next - last) <= 0.15 * last) || waited > 30000) break;
      last = next;
    }
    const t = performance.now(); for (let i = 0; i < $CALLS; i++) await host.invoke('db_query', args);
    return Number(((performance.now() - t) * 1000 / $CALLS).toFixed(1))"
page_runs=(); bare_runs=(); load_runs=()
for _ in 1 2 3; do
  page_runs+=("$(host_eval main "$MEASURE")")
  bare_runs+=("$("$BARE" ipc "$CALLS" 2>/dev/null | awk '/^bare_us_per_call/ { print $2 }')")
done
# Another window streams reads and writes of its own meanwhile.
host_eval quick-add "const host = window.__QUILLORY_HOST__;
  await host.invoke('db_exec', {sql: 'CREATE TABLE IF NOT EXISTS bench_load (v)', params: []});
  window.__streaming = true; window.__streamed = 0;
  (async () => { while (window.__streaming) {
    await host.invoke('db_exec', {sql: 'INSERT INTO bench_load VALUES (?)', params: [window.__streamed]});
    await host.invoke('db_query', {sql: 'SELECT count(*) AS n FROM bench_load', params: []});
    window.__streamed += 2; } })();
  return true" >/dev/null
host_wait quick-add "return window.__streamed > 100" >/dev/null
for _ in 1 2 3; do load_runs+=("$(host_eval main "$MEASURE")"); done
streamed=$(host_eval quick-add "window.__streaming = false; return window.__streamed")
host_stop
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
page=$(median "${page_runs[@]}"); bare=$(median "${bare_runs[@]}"); load=$(median "${load_runs[@]}")
echo "ipc: page round trip ${page} us per call (runs: ${page_runs[*]}), bare reply ${bare} us (runs: ${bare_runs[*]})"
echo "ipc: under load ${load} us per call (runs: ${load_runs[*]}) while another window made ${streamed} database calls"
echo "ipc: page round trip under load / bare reply = $(awk -v a="$load" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
echo "ipc: page round trip / bare reply = $(awk -v a="$page" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
