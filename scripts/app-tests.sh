#!/usr/bin/env bash
# Runs the web interface's tests (`npm test -w app`, arguments passed on).
#
# vitest gives each worker process a fixed minute to start and answer (a
# worker runs file after file; a run starts a few per core). On a machine whose
# cores are all busy a start can take longer; vitest then leaves the file it
# was to run unrun and reports "Failed to start forks worker for
# test files …" as an error of the run. When such errors are the run's only
# faults (every test that ran passed), the files they name run once more, on
# their own, and the run's result is theirs. Any other fault fails the run as
# it stands.
set -uo pipefail
cd "$(dirname "$0")/.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT
npm test -w app -- "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" = 0 ] && exit 0
# Read without colours.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"

start_failure='Failed to start forks worker for test files '
unstarted=()
while IFS= read -r line; do
  line=${line#*"$start_failure"}
  line=${line%.}
  IFS=',' read -ra files <<<"$line"
  for file in "${files[@]}"; do
    file=${file# }
    [ -n "$file" ] && unstarted+=("$file")
  done
done < <(grep -F "$start_failure" "$log")
[ "${#unstarted[@]}" -gt 0 ] || exit "$status"

# The only faults: no test file failed, and every error of the run is a worker
# that did not start.
errors=$(sed -n 's/^ *Errors *\([0-9][0-9]*\) errors\?.*/\1/p' "$log" | tail -1)
starts=$(grep -cF "$start_failure" "$log")
if grep -qE '^ *Test Files .*[0-9]+ failed' "$log" || [ "${errors:-0}" != "$starts" ]; then
  exit "$status"
fi

echo
echo "vitest did not start a worker in time for ${#unstarted[@]} file(s); running them again:"
printf '  %s\n' "${unstarted[@]}"
exec npm test -w app -- "${unstarted[@]}"
