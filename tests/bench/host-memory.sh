#!/usr/bin/env bash
# Memory: the proportional set size (PSS) of the program's whole process tree
# (the host and every process under it, walked recursively: web, network and
# sandbox processes), next to a bare WebKitGTK window showing a tiny page.
#   main window: the program signed in, showing the calendar's week;
#   program: then the quick-add window's page loaded and a note open in a note
#   window.
# The bare window draws with layers or without them as the program's windows
# do on this machine (src/platform/gtk/render_node.h).
# Goals: main window / bare window <= 1.4; program / bare window <= 2.0.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh
BARE=${BARE:-build/host-bench/bare_webview}
[ -x "$BARE" ] || cmake --build build --target bare_webview >/dev/null

# PSS of the process tree in MB (a shared page counts once, split between its users).
tree_pss() {
  awk -v kb="$(host_tree_sum "$1" smaps_rollup '/^Pss:/ { print $2 }')" 'BEGIN { printf "%.1f", kb / 1024 }'
}
# Memory at rest: after the last page loaded, the readings once a second for
# 20 s, and the lowest of them. A page's script leaves garbage that its
# collector frees some seconds later (about 7 MB for the signed-in window), so
# a reading taken as soon as two in a row agree weighs the program before its
# collector has run and the bare window, which has nothing to collect, after.
# Each tree is read the same way.
settled_pss() {
  local lowest now
  lowest=$(tree_pss "$1")
  for _ in $(seq 20); do
    sleep 1
    now=$(tree_pss "$1")
    lowest=$(awk -v a="$now" -v b="$lowest" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$lowest"
}

coproc BARE_HOLD { "$BARE" hold 2>/dev/null; }
bare_pid=$BARE_HOLD_PID
read -r -t 60 line <&"${BARE_HOLD[0]}" && [[ "$line" == painted_epoch_ms* ]] || fail "the bare window did not paint"
bare=$(settled_pss "$bare_pid")
exec {BARE_HOLD[1]}>&-
wait "$bare_pid" 2>/dev/null || true

# The program signed in (another device filled the account), showing the
# calendar's week; then with the quick-add window's page and the account's
# note open in a note window (tests/bench/memory-steps.mts).
HOST_TRAY=0
source tests/account/desktop-session.sh QUILLORY_TEST_MINT=1
host_start
steps() { node node_modules/tsx/dist/cli.mjs tests/bench/memory-steps.mts "$1" 9>&- || fail "the memory benchmark's step $1 failed"; }
steps main
main=$(settled_pss "$HOST_PID")
steps windows
program=$(settled_pss "$HOST_PID")
processes=$(host_tree "$HOST_PID" | wc -l)
host_stop

echo "memory: bare window ${bare} MB, main window ${main} MB, main + quick add + one note window ${program} MB (${processes} processes)"
echo "memory: main window / bare window = $(awk -v a="$main" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
echo "memory: program with main, quick add and one note window / bare window = $(awk -v a="$program" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
