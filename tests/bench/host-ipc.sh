#!/usr/bin/env bash
# Bridge round trip: invoke('db_query', {sql: 'SELECT 1', params: []}) in
# sequence from the real page of the main window, next to a bare WebKitGTK page
# whose script-message handler replies at once. Goal: ratio <= 1.3; and the
# same while the quick-add window streams database calls of its own. Goal:
# ratio <= 1.5.
#
# How it is measured: this machine's speed drifts by half within seconds, so
# runs of the two pages taken at different moments compare the moments, not
# the pages. Both stay open side by side and take turns in short blocks of
# calls (page, bare, page, bare, ...); both warm up the same way first, and
# each figure is the median of its blocks, so a stall from elsewhere on the
# machine moves one block, not the result.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null
BLOCK=${BLOCK:-500}    # calls per block
BLOCKS=${BLOCKS:-21}   # measured blocks of each page, per phase
WARM_S=${WARM_S:-8}    # seconds of alternating blocks before any is measured

host_start
host_wait main "return document.body.innerText.includes('Sign in')" >/dev/null || fail "the main interface did not start"
host_wait quick-add "return document.body.innerText.includes('Sign in from the main Quillory window.')" >/dev/null ||
  fail "the quick-add interface did not start"
coproc BARE_IPC { "$BARE" ipc 2>/dev/null; }
read -r -t 60 ready <&"${BARE_IPC[0]}" && [ "$ready" = ready ] || fail "the bare page did not start"

PAGE_BLOCK="const host = window.__QUILLORY_HOST__; const args = {sql: 'SELECT 1', params: []};
  const t = performance.now(); for (let i = 0; i < $BLOCK; i++) await host.invoke('db_query', args);
  return Number(((performance.now() - t) * 1000 / $BLOCK).toFixed(1))"
page_block() { host_eval main "$PAGE_BLOCK"; }
bare_block() {
  local line
  echo "$BLOCK" >&"${BARE_IPC[1]}"
  read -r -t 60 line <&"${BARE_IPC[0]}" || fail "the bare page stopped answering"
  echo "${line#bare_us_per_call }"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The main window keeps drawing for a few seconds after its first screen
# (software GL under Xvfb), and both pages' scripts are compiled as they run:
# blocks of both alternate unmeasured until that has passed.
warm_until=$((SECONDS + WARM_S))
while [ "$SECONDS" -lt "$warm_until" ]; do page_block >/dev/null; bare_block >/dev/null; done

page_runs=(); bare_runs=()
for _ in $(seq "$BLOCKS"); do
  page_runs+=("$(page_block)")
  bare_runs+=("$(bare_block)")
done

# Another window streams reads and writes of its own meanwhile. The bare page
# must not run beside our load, so the two take turns in rounds: the stream
# runs (unmeasured at first: the machine takes a few seconds to come up to
# speed under a new load), a run of page blocks is measured under it, then the
# stream pauses and a run of bare blocks is measured after two unmeasured ones.
host_eval quick-add "const host = window.__QUILLORY_HOST__;
  await host.invoke('db_exec', {sql: 'CREATE TABLE IF NOT EXISTS bench_load (v)', params: []});
  let gate = null;
  window.__pauseStream = () => new Promise((parked) => { gate = { parked }; });
  window.__resumeStream = () => { const g = gate; gate = null; g.resume(); };
  window.__streaming = true; window.__streamed = 0;
  (async () => { while (window.__streaming) {
    if (gate) { await new Promise((resume) => { gate.resume = resume; gate.parked(); }); continue; }
    await host.invoke('db_exec', {sql: 'INSERT INTO bench_load VALUES (?)', params: [window.__streamed]});
    await host.invoke('db_query', {sql: 'SELECT count(*) AS n FROM bench_load', params: []});
    window.__streamed += 2; } })();
  return true" >/dev/null
host_wait quick-add "return window.__streamed > 100" >/dev/null
ROUNDS=3
per_round=$(((BLOCKS + ROUNDS - 1) / ROUNDS))
load_runs=(); load_bare_runs=()
for round in $(seq "$ROUNDS"); do
  [ "$round" = 1 ] || host_eval quick-add "window.__resumeStream(); return true" >/dev/null
  warm_until=$((SECONDS + 3))
  while [ "$SECONDS" -lt "$warm_until" ]; do page_block >/dev/null; done
  for _ in $(seq "$per_round"); do load_runs+=("$(page_block)"); done
  host_eval quick-add "await window.__pauseStream(); return true" >/dev/null
  bare_block >/dev/null; bare_block >/dev/null
  for _ in $(seq "$per_round"); do load_bare_runs+=("$(bare_block)"); done
done
host_eval quick-add "window.__resumeStream(); return true" >/dev/null
streamed=$(host_eval quick-add "window.__streaming = false; return window.__streamed")
exec {BARE_IPC[1]}>&-
host_stop
page=$(median "${page_runs[@]}"); bare=$(median "${bare_runs[@]}")
load=$(median "${load_runs[@]}"); load_bare=$(median "${load_bare_runs[@]}")
echo "ipc: page round trip ${page} us per call, bare reply ${bare} us (medians of $BLOCKS alternating blocks of $BLOCK calls)"
echo "ipc:   page blocks: ${page_runs[*]}"
echo "ipc:   bare blocks: ${bare_runs[*]}"
echo "ipc: under load ${load} us per call, bare reply ${load_bare} us (medians of ${#load_runs[@]} blocks of each in $ROUNDS rounds), while another window made ${streamed} database calls"
echo "ipc:   page blocks under load: ${load_runs[*]}"
echo "ipc:   bare blocks after them: ${load_bare_runs[*]}"
echo "ipc: page round trip under load / bare reply = $(awk -v a="$load" -v b="$load_bare" 'BEGIN { printf "%.2f", a / b }')"
echo "ipc: page round trip / bare reply = $(awk -v a="$page" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
