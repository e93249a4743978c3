#!/usr/bin/env bash
# Every end-to-end journey of a person using the planner, longer than `make
# test` runs them all: the two-device journey and the accessibility audit
# with the keyboard walk (both also in `make test`), the longer two-device
# journey that only runs here (sign-out with unsent changes, the backup and
# the service export saved on the desktop, the following and all occurrences
# of a repeating event, a device revoked from the other's
# settings: tests/journeys/two-devices-more.mts), then the journeys of the
# screens' own tests that carry the rest: quick add from the shortcut window,
# dragging onto the timetable, moving and resizing events and the scope of a
# repeating event, the local backup and the service export downloaded and
# read, a checklist item made a task and ticked on another device, and
# sign-in and sign-out on the desktop.
# Each journey's output goes to artifacts/logs/journey-<name>.log; a failing
# one's log is printed. Pictures go to artifacts/ and artifacts/screens/.
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/support/wait.sh
logs=artifacts/logs
mkdir -p "$logs"
bash scripts/build.sh native >"$logs/journey-build.log" 2>&1 || { tail -n 100 "$logs/journey-build.log"; echo "the build failed"; exit 1; }

# Each entry: a log name, then the tests/e2e script and its arguments.
journeys=(
  journey-devices
  "journey-devices-more journey-devices tests/journeys/two-devices-more.mts"
  audit-browser
  lists-desktop
  lists-browser
  calendar-browser
  calendar-desktop
  editor-browser
  account-desktop
)
failed=()
for entry in "${journeys[@]}"; do
  read -r name script args <<<"$entry"
  script=${script:-$name}
  log=$logs/journey-$name.log
  t0=$SECONDS
  printf '%-28s ' "$name"
  if timeout "$(scaled 1200)" bash scripts/with-display.sh bash "tests/e2e/$script.sh" ${args:-} </dev/null >"$log" 2>&1; then
    printf 'ok      %4d s\n' $((SECONDS - t0))
  else
    printf 'FAILED  %4d s   %s\n' $((SECONDS - t0)) "$log"
    tail -n 80 "$log" | sed 's/^/    | /'
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all ${#journeys[@]} journeys passed"
