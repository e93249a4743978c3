# Helpers for display tests of the real desktop program. Source this file from
# a test run under scripts/with-display.sh, then:
#   host_start [extra env...]   start build/quillory with a fresh data folder (HOST_DATA),
#                               automation on (socket HOST_SOCKET), and a tray (trayer);
#                               waits until the main window's page has its bridge object
#   host_invoke <label> <command> ['<JSON args>']
#                               a command through that window's bridge: its answer as JSON,
#                               or "error: <text>" when the bridge refuses it
#   host_load_quick_add         loads the hidden quick-add window's page
#   host_windows                print the windows with visibility, focus and geometry
#   host_window <label> <field> print one field of one window ("visible", "active", ...)
#   host_wait_window <label> <field> <value> [seconds]
#                               wait until that field of that window reads <value> (20 s)
#   host_steady_window <label> <field> <value> <ms>
#                               the value comes and then stays for <ms> (for "toggled only once")
#   host_close <title>          close this program's window with that title through the window manager
#   host_tray [field...]        print the tray icon's geometry and whether it is shown (JSON),
#                               or the fields named ("embedded", "x", ...) separated by spaces
#   host_wait_menu              wait until one of this program's pop-up menus is shown
#   host_wait_exit [seconds]    wait for the program to end by itself; its code in HOST_EXIT
#   host_stop                   end the program if it still runs
#   host_tree <pid>             print <pid> and every process under it (for benchmarks)
#   host_tree_sum <pid> <file> '<awk>'
#                               the sum over that tree of the number the awk program reads
#                               from each process's /proc/<pid>/<file> (0 for a process gone)
#   host_private_bus            start a session bus that activates no services; prints its address
#                               (stand-ins of desktop services then own their names on it)
#   host_steps <module.mts>     starts a typed module's named steps once, for a script that
#                               calls them often (tests/host/steps.mts): one TypeScript start
#   host_step <name> [word...]  runs one of those steps; prints its answer, or its failure on
#                               stderr and returns 1
# The windows' pages are scripted in TypeScript only: a scenario's page steps
# run in tests/desktop/*.mts (one start per scenario), a benchmark's in its
# steps module.
# HOST_PID and HOST_LOG are set by host_start; HOST_TRAY=0 starts it without a tray.
# HOST_BIN, HOST_DATA, HOST_SOCKET, HOST_TMP, HOST_LOG and HOST_PID are exported
# for the TypeScript scenarios (tests/desktop/driver.mts) that drive the program.
# Automation is a test-only switch: QUILLORY_AUTOMATION=1 with QUILLORY_AUTOMATION_SOCKET.
HOST_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$HOST_ROOT/tests/host/bus.sh"
source "$HOST_ROOT/tests/support/wait.sh"
HOST_BIN=${HOST_BIN:-$HOST_ROOT/build/quillory}
HOST_TMP=$(mktemp -d /tmp/quillory-host.XXXXXX)
HOST_DATA=$HOST_TMP/data
HOST_SOCKET=$HOST_TMP/automation.sock
HOST_LOG=$HOST_TMP/quillory.log
HOST_TRAY=${HOST_TRAY:-1}
HOST_PID=
HOST_TRAYER_PID=
HOST_STEPS_PID=
export HOST_BIN HOST_DATA HOST_SOCKET HOST_TMP HOST_LOG

fail() { echo "FAIL: $*" >&2; [ -f "$HOST_LOG" ] && sed 's/^/  log: /' "$HOST_LOG" >&2; exit 1; }
pass() { echo "ok: $*"; }

host_node() { QUILLORY_AUTOMATION_SOCKET=$HOST_SOCKET node "$HOST_ROOT/tests/host/host.mjs" "$@"; }
host_windows() { host_node windows; }
host_tray() { host_node tray "$@"; }
host_invoke() { host_node invoke "$@"; }
# The hidden quick-add window loads its page on its first use: shown once
# through the main window's bridge and hidden again, its page then loads.
host_load_quick_add() {
  host_node loaded main >/dev/null || fail "the main window did not load"
  [ "$(host_invoke main 'plugin:window|show' '{"label": "quick-add"}')" = null ] || fail "showing the quick-add window"
  [ "$(host_invoke main 'plugin:window|hide' '{"label": "quick-add"}')" = null ] || fail "hiding the quick-add window"
}
host_window() { host_node window "$1" "$2"; }
host_wait_window() { host_node wait-window "$@" >/dev/null; }
host_steady_window() { host_node steady-window "$@" >/dev/null; }

# Asks the window manager to close this program's window with the given title
# (as the title bar's close button does).
host_close() {
  local id
  id=$(wmctrl -lp | awk -v pid="$HOST_PID" -v title="$1" '$3 == pid && $NF == title { print $1; exit }')
  [ -n "$id" ] || fail "no window titled $1"
  wmctrl -i -c "$id"
}

host_private_bus() {
  local address pid
  write_bus_config "$HOST_TMP"
  { read -r address; read -r pid; } < <(dbus-daemon --config-file="$HOST_TMP/bus.conf" --fork --print-address=1 --print-pid=1)
  echo "$pid" >>"$HOST_TMP/bus-pids"
  echo "$address"
}

# The steps module runs beside the script, loaded once: between two steps it
# waits on its input and takes no processor time, so a benchmark's figures
# do not pay for it. Requests and answers travel through two pipes of the
# run's own folder, one line each.
host_steps() {
  mkfifo "$HOST_TMP/steps.in" "$HOST_TMP/steps.out"
  QUILLORY_AUTOMATION_SOCKET=$HOST_SOCKET node "$HOST_ROOT/node_modules/tsx/dist/cli.mjs" "$1" \
    <"$HOST_TMP/steps.in" >"$HOST_TMP/steps.out" &
  HOST_STEPS_PID=$!
  exec {HOST_STEPS_IN}>"$HOST_TMP/steps.in" {HOST_STEPS_OUT}<"$HOST_TMP/steps.out"
}
host_step() {
  local answer
  echo "$*" >&"$HOST_STEPS_IN"
  IFS= read -r answer <&"$HOST_STEPS_OUT" || { echo "the steps module ended" >&2; return 1; }
  case $answer in
    "ok "*) echo "${answer#ok }" ;;
    *) echo "step $1: ${answer#fail }" >&2; return 1 ;;
  esac
}

host_menu_shown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$HOST_PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
  done
  return 1
}
host_wait_menu() { wait_until 10 "one of the program's pop-up menus is shown" host_menu_shown; }

host_trayer_shown() { [ -n "$(xdotool search --classname trayer 2>/dev/null)" ]; }
host_socket_or_ended() { [ -S "$HOST_SOCKET" ] || ! kill -0 "$HOST_PID" 2>/dev/null; }

host_start() {
  mkdir -p "$HOST_DATA"
  if [ "$HOST_TRAY" = 1 ] && [ -z "$HOST_TRAYER_PID" ]; then
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >/dev/null 2>&1 &
    HOST_TRAYER_PID=$!
    wait_until 10 "the notification area (trayer) shows its window" host_trayer_shown ||
      fail "the notification area (trayer) did not start"
  fi
  env QUILLORY_DATA_DIR="$HOST_DATA" QUILLORY_AUTOMATION=1 QUILLORY_AUTOMATION_SOCKET="$HOST_SOCKET" "$@" \
    "$HOST_BIN" >"$HOST_LOG" 2>&1 &
  HOST_PID=$!
  export HOST_PID
  # A loaded machine can take a while (up to a minute); a program that ended will not start.
  wait_until 60 "the program opens its automation socket" host_socket_or_ended || fail "the program did not start"
  [ -S "$HOST_SOCKET" ] || fail "the program ended before it opened its automation socket"
  host_node loaded main >/dev/null || fail "the main window did not load the interface"
}

# Waits for the program to end by itself and sets HOST_EXIT to its exit code
# ("running" when it did not end). Call it directly, not in $(...).
host_ended() { ! kill -0 "$HOST_PID" 2>/dev/null; }
host_wait_exit() {
  wait_until "${1:-10}" "the program ends" host_ended 2>/dev/null || true
  if kill -0 "$HOST_PID" 2>/dev/null; then HOST_EXIT=running; return; fi
  HOST_EXIT=0
  wait "$HOST_PID" || HOST_EXIT=$?
  HOST_PID=
}

host_tree() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do host_tree "$child"; done
}

host_tree_sum() {
  local total=0 pid n
  for pid in $(host_tree "$1"); do
    n=$(awk "$3" /proc/"$pid"/"$2" 2>/dev/null || echo 0)
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

# Whether none of the processes still runs (an ended one nobody collected yet counts as ended).
processes_ended() {
  local pid
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ] && return 1
  done
  return 0
}

host_stop() {
  if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then
    # The web view's processes go on writing into the data folder for a moment
    # after the program has ended (its removal then failed with "Directory not
    # empty"): the program counts as stopped once they have ended too.
    local helpers
    helpers=$(host_tree "$HOST_PID" | grep -vx "$HOST_PID" || true)
    kill "$HOST_PID"
    wait "$HOST_PID" 2>/dev/null || true
    # shellcheck disable=SC2086 # one word per process
    wait_until 20 "the web view's processes have ended" processes_ended $helpers || true
  fi
  HOST_PID=
  rm -f "$HOST_SOCKET"
}

host_cleanup() {
  host_stop
  [ -n "$HOST_STEPS_PID" ] && kill "$HOST_STEPS_PID" 2>/dev/null
  [ -f "$HOST_TMP/bus-pids" ] && kill $(cat "$HOST_TMP/bus-pids") 2>/dev/null
  [ -n "$HOST_TRAYER_PID" ] && kill "$HOST_TRAYER_PID" 2>/dev/null
  rm -rf "$HOST_TMP"
}
trap host_cleanup EXIT
