#!/usr/bin/env bash
# Builds everything and runs every test: native (plus the bridge under
# ThreadSanitizer), the web interface, the local service, and the end-to-end
# tests in tests/e2e, those that open a window under a private display and
# session bus.
#
# Stages run side by side in a few lanes (QUILLORY_TEST_LANES, four by
# default): the native targets that do not embed the web interface and the
# bridge under ThreadSanitizer while the npm packages install, the web
# interface's and the service's stages while the rest of the native build runs,
# then the native tests and the end-to-end tests, each of which waits much of
# its time for a program or a page. The installation and the build, which
# everything after them waits for, run at normal priority, every other stage
# at a lower one (nice 5), so that on a machine with few cores the stages
# beside them take only what they leave. Each end-to-end test has a display
# and a session bus of its own (scripts/with-display.sh); those that use the
# port 3010 also have a network of their own where the system lets us make one
# (then they run side by side like the others), and otherwise take turns
# through that port's lock.
#
# Prints a line when a stage starts and one when it ends (so that a stage that
# takes long is seen to run, and which), and a summary. Every stage has a
# deadline (scaled like the tests' own): one that passes it is stopped and
# reported as stopped there, so that a hang costs that stage's deadline, not
# the whole run. Each stage writes everything it says to
# artifacts/logs/<stage>.log (kept by CI with the screenshots in artifacts/);
# only a failing stage's log is printed here. A stage that skipped a test
# lists it under its own line, with the reason where the tool gives one.
set -uo pipefail
cd "$(dirname "$0")/.."
# Every deadline (these stage limits, the tests' own waits) scales with
# QUILLORY_TEST_SLOWDOWN (default 1), which a slow machine or CI raises.
source tests/support/wait.sh
logs=artifacts/logs
rm -rf "$logs"
mkdir -p "$logs"
# Plain text in the logs.
export NO_COLOR=1 FORCE_COLOR=0
# Lines of a failing stage's log printed here (the whole log stays in its file).
shown_lines=${QUILLORY_TEST_LOG_LINES:-200}

lanes=${QUILLORY_TEST_LANES:-4}
[ "$lanes" -ge 1 ] 2>/dev/null || lanes=1
results=$logs/.results
mkdir -p "$results"
started=$SECONDS

log_name() { echo "$1" | tr ' /' '--' | tr -cd 'A-Za-z0-9._-'; }

# What a stage's log says it skipped: ctest's list of tests that did not run
# (with GoogleTest's reason from ctest's own log), GoogleTest's and vitest's
# skipped tests, and "SKIP: reason" lines of scripts.
skips() {
  sed -n \
    -e 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (\(Skipped\|Disabled\|Not Run\))$/\1 (\2)/p' \
    -e 's/^\[  SKIPPED \] \([A-Za-z].*\)/\1/p' \
    -e 's/^ *[✓↓] \(.*[0-9] skipped)\)$/\1/p' \
    -e 's/^SKIP: \(.*\)$/\1/p' \
    "$1" | while IFS= read -r line; do
    local reason=
    case "$line" in
      *" (Skipped)") reason=$(skip_reason "${line% (Skipped)}") ;;
    esac
    echo "$line${reason:+: $reason}"
  done
}

skip_reason() {
  local file
  for file in build/Testing/Temporary/LastTest.log build-tsan/Testing/Temporary/LastTest.log; do
    [ -f "$file" ] || continue
    awk -v test="Test: $1" '$0 ~ /^[0-9]+\/[0-9]+ Test: / { inside = (substr($0, index($0, "Test: ")) == test) }
      inside && /: Skipped$/ { getline; print; exit }' "$file"
  done | head -1
}

# The stages, in the order they are started when their needs allow: a name,
# what the stage needs before it starts ("npm", "npm+early", "build",
# "build+3010" or "-"), its deadline in seconds (scaled here) and its command.
# "npm": the stage "npm packages" has passed; "npm+early": so has the stage
# "build without the interface" (the two builds share build/, so the second
# starts when the first ended); "build": the stage "build" has (which itself
# needs both). "3010": the stage takes the lock of the port 3010
# (the desktop program's service, directly or through
# tests/account/desktop-session.sh), so two of them never run at once; the
# others fill the remaining lanes meanwhile.
# Setting the stages up starts as few processes as it can: on a loaded
# machine each one costs a noticeable part of a second.
permille=$(scaled 1000) # QUILLORY_TEST_SLOWDOWN in thousandths
names=()
needs=()
after=()     # the stages that a stage's need names, separated by "|", or nothing
deadlines=() # seconds, scaled
commands=()
add_stage() {
  names+=("$1")
  needs+=("$2")
  case "$2" in
    npm) after+=("npm packages") ;;
    npm+early) after+=("npm packages|build without the interface") ;;
    build*) after+=(build) ;;
    *) after+=("") ;;
  esac
  deadlines+=($((($3 * permille + 999) / 1000)))
  shift 3
  local command
  printf -v command '%q ' "$@"
  commands+=("$command")
}

# What a stage's start line adds: the npm packages' installation, when it has
# anything to do, compiles SQLite's module for Node from source, which takes
# a few minutes of a core and prints nothing meanwhile.
declare -A start_notes=()
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  start_notes["npm packages"]="npm ci; SQLite's module for Node is compiled from source, about three minutes"
fi

add_stage "npm packages" - 1200 bash scripts/install-deps.sh npm
add_stage "build without the interface" - 1200 bash scripts/build.sh native-early
add_stage "build" npm+early 1800 bash scripts/build.sh native
add_stage "bridge under ThreadSanitizer" - 1200 bash -c 'bash scripts/build.sh tsan && ctest --test-dir build-tsan --output-on-failure --no-tests=error -j 4 --timeout '"$(scaled 600)"
add_stage "lint" npm 900 bash scripts/lint.sh
add_stage "web interface tests" npm 1800 bash scripts/app-tests.sh
add_stage "local service tests" npm 900 npm test -w service
add_stage "protocol and integration tests" npm 900 npm test -w packages/protocol -w tests/integration
# A private network: a new network namespace whose loopback interface is up,
# as root or, where user namespaces are allowed, as anyone.
private_net=()
for try in "unshare -n" "unshare -rn"; do
  if $try sh -c 'ip link set lo up' 2>/dev/null; then
    read -ra private_net <<<"$try"
    private_net+=(sh -c 'ip link set lo up && exec "$@"' sh)
    break
  fi
done
add_stage "native tests" build 1200 ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" --timeout "$(scaled 300)"
# The longest end-to-end stages first, so that the run does not end with one
# of them started late while the others are done. The seconds are those each
# took in a quiet run on two cores (CI's four lanes, QUILLORY_TEST_SLOWDOWN=2);
# a test without a figure counts as a minute, so that a new one starts early
# rather than last. Only their order matters: a figure a little off costs
# nothing, one far off (a test made much longer or shorter) should be measured
# again (every stage's line gives its time).
declare -A expected_seconds=(
  [calendar-desktop]=176 [scale-lists-browser]=124 [journey-devices]=121 [editor-browser]=118
  [audit-browser]=115 [account-browser]=98 [make-run]=84 [calendar-browser]=56 [shell-browser]=53
  [editor-new-note-browser]=51 [scale-browser]=51 [hostsvc-notes]=45 [editor-desktop]=45
  [shell-desktop]=45 [account-desktop-keyring]=44 [host-inspector]=43 [desktop-crash]=42
  [lists-desktop]=42 [host-commands]=41 [lists-browser]=40 [account-errors]=39 [app-desktop]=38
  [host-start]=36 [host-terminate]=30 [app-browser]=27 [host-downloads]=27 [account-desktop]=25
  [host-windows]=23 [hostsvc-deeplink]=22 [host-navigation]=17 [hostsvc-plugins]=15
  [host-portal-shortcut]=14 [host-xdg-open]=14 [sync-devices]=13 [host-tray-sni]=10
  [host-webdriver]=10 [host-startup-reports]=7 [hostsvc-keychain]=4 [hostsvc-notifications]=2
)
e2e_tests=()
while read -r _ t; do e2e_tests+=("$t"); done < <(
  for t in tests/e2e/*.sh; do
    [ -e "$t" ] || continue
    name=${t##*/}
    echo "${expected_seconds[${name%.sh}]:-60} $t"
  done | sort -k1,1nr -k2,2
)
declare -A port_users=() # the tests that use the port 3010
while read -r t; do port_users[$t]=1; done < <(grep -lE 'hold_port_3010|desktop-session\.sh' "${e2e_tests[@]}")
# The tests of the browser build alone (its Chromium is headless) need no
# display and no session bus of their own; their scripts say so.
declare -A displayless=()
while read -r t; do displayless[$t]=1; done < <(grep -lx '# Runs without a display.*' "${e2e_tests[@]}")
for t in "${e2e_tests[@]}"; do
  net=()
  need=build
  if [ -n "${port_users[$t]:-}" ]; then
    if [ "${#private_net[@]}" -gt 0 ]; then net=("${private_net[@]}"); else need=build+3010; fi
  fi
  display=(bash scripts/with-display.sh)
  [ -z "${displayless[$t]:-}" ] || display=()
  name=${t##*/}
  add_stage "e2e ${name%.sh}" "$need" 900 "${net[@]}" "${display[@]}" bash "$t"
done
count=${#names[@]}

# Runs stage $1, writes "<status> <seconds> <processor seconds>" to its result
# file and then its number to the scheduler's pipe. The processor time of the
# stage's processes is kept beside the time it took: on a machine with few
# cores that, not waiting, is what a stage costs. The stage runs under
# `timeout`, in a process group of its own, which at the deadline stops the
# whole group (TERM, and KILL 30 s later); its process id is kept in
# <result>.pid, for an interrupted run to stop it. The status "deadline" says
# the stage was stopped there.
run_stage() {
  local i=$1 log t0=$SECONDS status=0 cpu nice= pid
  log=$logs/$(log_name "${names[i]}").log
  case "${names[i]}" in "npm packages" | build | "build without the interface") ;; *) nice="nice -n 5" ;; esac
  eval "exec timeout --kill-after=30 ${deadlines[i]} $nice /usr/bin/time -f '%U %S' -o \"\$log.cpu\" ${commands[i]}" </dev/null >"$log" 2>&1 6>&- &
  pid=$!
  echo "$pid" >"$results/$i.pid"
  wait "$pid" || status=$?
  rm -f "$results/$i.pid"
  # A stage's own command may end with 124 too (a test's own timeout): only
  # one that ran until the deadline was stopped by it.
  if { [ "$status" = 124 ] || [ "$status" = 137 ]; } && [ $((SECONDS - t0)) -ge "${deadlines[i]}" ]; then
    status=deadline
    echo "the stage \"${names[i]}\" was stopped at its deadline of ${deadlines[i]} s" >>"$log"
  fi
  cpu=$(awk 'END { printf "%d", $1 + $2 }' "$log.cpu" 2>/dev/null)
  rm -f "$log.cpu"
  echo "$status $((SECONDS - t0)) ${cpu:-0}" >"$results/$i"
  echo "$i" >&6
}

failed=()
passed=0
timings=() # "<seconds> <stage>" of every stage, for the slowest ones at the end
cpu_total=0
last_line=$SECONDS # when this last printed a line

# "[m:ss]", the time since the run started, in front of every line.
clock() {
  local s=$((SECONDS - started))
  printf '[%2d:%02d]' $((s / 60)) $((s % 60))
}

say_started() {
  local note=${start_notes[${names[$1]}]:-}
  echo "$(clock) start   ${names[$1]}${note:+ ($note)}"
  last_line=$SECONDS
}

# Prints the line of a stage that ended (or was not run), and a failing
# stage's log under it.
report_stage() {
  local i=$1 name log status seconds cpu lines
  name=${names[i]}
  log=$logs/$(log_name "$name").log
  read -r status seconds cpu <"$results/$i"
  printf '%s %-40s ' "$(clock)" "$name"
  if [ "$status" = skipped ]; then
    check_needs "$i"
    echo "not run: $need_failed failed"
    failed+=("$name")
  else
    cpu_total=$((cpu_total + cpu))
    timings+=("$seconds $name")
    if [ "$status" = 0 ]; then
      printf 'ok      %4d s  %5s s CPU\n' "$seconds" "$cpu"
      passed=$((passed + 1))
    else
      if [ "$status" = deadline ]; then
        printf 'FAILED  %4d s   stopped at its deadline of %s s; %s\n' "$seconds" "${deadlines[i]}" "$log"
      else
        printf 'FAILED  %4d s   %s\n' "$seconds" "$log"
      fi
      failed+=("$name")
      lines=$(wc -l <"$log")
      if [ "$lines" -gt "$shown_lines" ]; then echo "    ... the last $shown_lines of $lines lines of $log:"; fi
      tail -n "$shown_lines" "$log" | sed 's/^/    | /'
    fi
    skips "$log" | sed 's/^/    skipped: /'
  fi
  last_line=$SECONDS
}

# Names the stages still running, with how long each has run.
say_running() {
  local i list=()
  for i in "${!running[@]}"; do list+=("${names[i]} ($(((SECONDS - ${began[$i]}) / 60)) min)"); done
  local IFS=,
  echo "$(clock) running:${list[*]/#/ }"
  last_line=$SECONDS
}

# Starts stages, at most $lanes at a time, each the first in the list that
# may start: one that needs another stage waits for it (and is not run when
# that one failed or was not run); of those that need the port 3010 one runs
# at a time, and while none runs, the next of them goes first, so their chain
# never waits for a lane. A stage that ends says so on a pipe the scheduler
# reads. After five minutes without a line, the stages still running are
# named.
mkfifo "$results/ended"
exec 6<>"$results/ended"
declare -A running=() # stage -> process id
declare -A began=()   # stage -> $SECONDS when it started
declare -A pending=() # stage -> 1 until it starts
declare -A outcome=() # stage name -> ok or failed, once it ended or was skipped
for ((i = 0; i < count; i++)); do pending[$i]=1; done
port_busy=
ended=0
# An interrupted run stops the stages it started (each `timeout` passes the
# signal on to its stage's processes).
stop_stages() {
  local file
  for file in "$results"/*.pid; do
    [ -f "$file" ] && kill -TERM "$(cat "$file")" 2>/dev/null
  done
  wait
  exit 130
}
trap stop_stages INT TERM HUP
# Sets $need_failed to the first stage that stage $1 needs that failed or was
# not run, or to nothing, and returns 0 when every stage it needs has passed.
# (A variable, not output: this runs for every waiting stage at every turn.)
check_needs() {
  local rest=${after[$1]} need passed=0
  need_failed=
  while [ -n "$rest" ]; do
    need=${rest%%|*}
    [ "$need" = "$rest" ] && rest= || rest=${rest#*|}
    case "${outcome[$need]:-}" in
      ok) ;;
      failed) need_failed=$need; return 1 ;;
      *) passed=1 ;;
    esac
  done
  return $passed
}
# Sets $chosen to the stage to start now, or to nothing.
choose() {
  local i first= port=
  chosen=
  for ((i = 0; i < count; i++)); do
    [ -n "${pending[$i]:-}" ] || continue
    check_needs "$i" || continue
    if [ "${needs[i]}" = build+3010 ]; then
      [ -z "$port_busy" ] && [ -z "$port" ] && port=$i
      continue
    fi
    [ -n "$first" ] || first=$i
  done
  chosen=${port:-$first}
}
while [ "$ended" -lt "$count" ]; do
  # In list order, so that a stage skipped here skips the stages after it
  # that need it.
  for ((i = 0; i < count; i++)); do
    [ -n "${pending[$i]:-}" ] || continue
    check_needs "$i"
    if [ -n "$need_failed" ]; then
      echo "skipped 0 0" >"$results/$i"
      unset "pending[$i]"
      outcome[${names[i]}]=failed
      report_stage "$i"
      ended=$((ended + 1))
    fi
  done
  while [ "${#running[@]}" -lt "$lanes" ]; do
    choose
    [ -n "$chosen" ] || break
    unset "pending[$chosen]"
    [ "${needs[chosen]}" = build+3010 ] && port_busy=$chosen
    say_started "$chosen"
    began[$chosen]=$SECONDS
    run_stage "$chosen" &
    running[$chosen]=$!
  done
  [ "${#running[@]}" -gt 0 ] || continue
  if ! read -r -t 60 i <&6; then
    [ $((SECONDS - last_line)) -lt 300 ] || say_running
    continue
  fi
  wait "${running[$i]}" 2>/dev/null || true
  unset "running[$i]"
  [ "$port_busy" = "$i" ] && port_busy=
  outcome[${names[i]}]=failed
  [ "$(cut -d' ' -f1 "$results/$i")" = 0 ] && outcome[${names[i]}]=ok
  report_stage "$i"
  ended=$((ended + 1))
done
trap - INT TERM HUP
exec 6>&-
rm -rf "$results"

total=$((passed + ${#failed[@]}))
elapsed=$((SECONDS - started))
echo
echo "the slowest stages:"
printf '%s\n' "${timings[@]}" | sort -rn | head -5 | while read -r seconds name; do printf '  %-40s %4d s\n' "$name" "$seconds"; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${#failed[@]} of $total stages (${failed[*]}) in $((elapsed / 60)) min $((elapsed % 60)) s; logs in $logs/"
  exit 1
fi
echo "all $total test stages passed in $((elapsed / 60)) min $((elapsed % 60)) s ($cpu_total s of processor time, $lanes lanes); logs in $logs/"
