#!/usr/bin/env bash
# Bridge round trip: invoke('db_query', {sql: 'SELECT 1', params: []}) in
# sequence from the real page of the main window, next to a bare WebKitGTK page
# whose script-message handler replies at once (its page writes each call and
# reads each answer as the bridge object does). Goal: ratio <= 1.3; and the
# same while the quick-add window streams database calls of its own. Goal:
# ratio <= 1.5. Also the CPU time per call of each program's whole process
# tree (host or bare window, with their web and network processes), read the
# same way for both over the same runs (warm-up included). Goal: ratio <= 1.3.
#
# How it is measured: this machine's speed drifts by half within seconds, and
# a process that has been idle for a moment takes seconds of steady calls to
# come back up to speed (more so the more threads a call passes through). So
# both pages stay open side by side and take turns (page, bare, page, ...);
# every run, of either page, first makes calls unmeasured for WARM_MS, then
# CALLS measured ones; each figure is the median of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null
CALLS=${CALLS:-3000}
WARM_MS=${WARM_MS:-3000}
RUNS=${RUNS:-7}

host_start
host_load_quick_add
# The windows' page side: tests/bench/host-ipc.mts, loaded once, idle between its steps.
host_steps tests/bench/host-ipc.mts
host_step started >/dev/null || fail "the interface did not start"
coproc BARE_IPC { "$BARE" ipc 2>/dev/null; }
read -r -t 60 ready <&"${BARE_IPC[0]}" && [ "$ready" = ready ] || fail "the bare page did not start"

# CPU time (user + system, in clock ticks) of the tree's processes.
tree_cpu() { host_tree_sum "$1" stat '{ sub(/^.*\) /, ""); print $12 + $13 }'; }
TICK_US=$((1000000 / $(getconf CLK_TCK)))

# Each run prints "<us per call> <CPU us per call>".
page_run() {
  local before out
  before=$(tree_cpu "$HOST_PID")
  out=$(host_step run "$WARM_MS" "$CALLS") || fail "a run of the main window failed"
  awk -v us="${out% *}" -v calls="${out#* }" -v cpu=$(( ($(tree_cpu "$HOST_PID") - before) * TICK_US )) \
    'BEGIN { printf "%s %.1f\n", us, cpu / calls }'
}
bare_run() {
  local before line
  before=$(tree_cpu "$BARE_IPC_PID")
  echo "$WARM_MS $CALLS" >&"${BARE_IPC[1]}"
  read -r -t 120 line <&"${BARE_IPC[0]}" || fail "the bare page stopped answering"
  line=${line#bare_us_per_call }
  awk -v us="${line% *}" -v calls="${line#* }" -v cpu=$(( ($(tree_cpu "$BARE_IPC_PID") - before) * TICK_US )) \
    'BEGIN { printf "%s %.1f\n", us, cpu / calls }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

page_runs=(); bare_runs=(); page_cpu=(); bare_cpu=()
for _ in $(seq "$RUNS"); do
  read -r us cpu < <(page_run); page_runs+=("$us"); page_cpu+=("$cpu")
  read -r us cpu < <(bare_run); bare_runs+=("$us"); bare_cpu+=("$cpu")
done

# Another window streams reads and writes of its own meanwhile; it pauses
# while the bare page takes its turn, which must not run beside our load.
host_step stream >/dev/null || fail "the quick-add window's stream did not start"
load_runs=(); load_bare_runs=()
for run in $(seq "$RUNS"); do
  [ "$run" = 1 ] || host_step resume >/dev/null || fail "the stream did not resume"
  read -r us _ < <(page_run); load_runs+=("$us")
  host_step pause >/dev/null || fail "the stream did not pause"
  read -r us _ < <(bare_run); load_bare_runs+=("$us")
done
streamed=$(host_step stop) || fail "the stream did not end"
exec {BARE_IPC[1]}>&-
host_stop
page=$(median "${page_runs[@]}"); bare=$(median "${bare_runs[@]}")
load=$(median "${load_runs[@]}"); load_bare=$(median "${load_bare_runs[@]}")
cpu=$(median "${page_cpu[@]}"); cpu_bare=$(median "${bare_cpu[@]}")
echo "ipc: page round trip ${page} us per call (runs: ${page_runs[*]}), bare reply ${bare} us (runs: ${bare_runs[*]})"
echo "ipc: under load ${load} us per call (runs: ${load_runs[*]}), bare reply ${load_bare} us (runs: ${load_bare_runs[*]}), while another window made ${streamed} database calls"
echo "ipc: page round trip under load / bare reply = $(awk -v a="$load" -v b="$load_bare" 'BEGIN { printf "%.2f", a / b }')"
echo "ipc: CPU per call ${cpu} us (runs: ${page_cpu[*]}), bare ${cpu_bare} us (runs: ${bare_cpu[*]})"
echo "ipc: page round trip / bare reply = $(awk -v a="$page" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
echo "ipc: CPU per call / bare CPU per call = $(awk -v a="$cpu" -v b="$cpu_bare" 'BEGIN { printf "%.2f", a / b }')"
