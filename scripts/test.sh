#!/usr/bin/env bash
# Builds everything and runs every test: native (plus the bridge under
# ThreadSanitizer), the web interface, the local service, and the end-to-end
# tests in tests/e2e under a private display and session bus.
#
# Prints one line per stage and a summary. Each stage writes everything it
# says to artifacts/logs/<stage>.log (kept by CI with the screenshots in
# artifacts/); only a failing stage's log is printed here. A stage that skipped
# a test lists it under its own line, with the reason where the tool gives one.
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

failed=()
passed=0
started=$SECONDS
timings=()   # "<seconds> <stage>" of every stage, for the slowest ones at the end
cpu_total=0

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

stage() {
  local name=$1
  shift
  local log
  log=$logs/$(log_name "$name").log
  local t0=$SECONDS status=0 cpu
  printf '%-40s ' "$name"
  # The processor time the stage's processes spent beside the time it took:
  # on a machine with few cores that, not waiting, is what a stage costs.
  /usr/bin/time -f '%U %S' -o "$log.cpu" "$@" </dev/null >"$log" 2>&1 || status=$?
  cpu=$(awk 'END { printf "%d", $1 + $2 }' "$log.cpu" 2>/dev/null)
  rm -f "$log.cpu"
  cpu_total=$((cpu_total + ${cpu:-0}))
  timings+=("$((SECONDS - t0)) $name")
  if [ "$status" = 0 ]; then
    printf 'ok      %4d s  %5s s CPU\n' $((SECONDS - t0)) "$cpu"
    passed=$((passed + 1))
  else
    printf 'FAILED  %4d s   %s\n' $((SECONDS - t0)) "$log"
    failed+=("$name")
    local lines
    lines=$(wc -l <"$log")
    if [ "$lines" -gt "$shown_lines" ]; then echo "    ... the last $shown_lines of $lines lines of $log:"; fi
    tail -n "$shown_lines" "$log" | sed 's/^/    | /'
  fi
  skips "$log" | sed 's/^/    skipped: /'
}

stage "build" bash scripts/build.sh native
if [ "${#failed[@]}" -gt 0 ]; then echo "the build failed: nothing to test ($((SECONDS - started)) s)"; exit 1; fi

stage "native tests" ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" --timeout "$(scaled 300)"
stage "bridge under ThreadSanitizer" bash -c 'bash scripts/build.sh tsan && ctest --test-dir build-tsan --output-on-failure --no-tests=error -j 4 --timeout '"$(scaled 600)"
stage "lint" bash scripts/lint.sh
stage "web interface tests" npm test -w app
stage "local service tests" npm test -w service
stage "protocol and integration tests" npm test -w packages/protocol -w tests/integration

for t in tests/e2e/*.sh; do
  [ -e "$t" ] || continue
  stage "e2e $(basename "$t" .sh)" timeout "$(scaled 900)" bash scripts/with-display.sh bash "$t"
done

total=$((passed + ${#failed[@]}))
elapsed=$((SECONDS - started))
echo
echo "the slowest stages:"
printf '%s\n' "${timings[@]}" | sort -rn | head -5 | while read -r seconds name; do printf '  %-40s %4d s\n' "$name" "$seconds"; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${#failed[@]} of $total stages (${failed[*]}) in $((elapsed / 60)) min $((elapsed % 60)) s; logs in $logs/"
  exit 1
fi
echo "all $total test stages passed in $((elapsed / 60)) min $((elapsed % 60)) s ($cpu_total s of processor time); logs in $logs/"
