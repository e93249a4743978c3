#!/usr/bin/env bash
# check-commands.sh [command_names] — checks src/COMMANDS.md against the
# command table the program registers, as the built tool
# (build/host-test-tools/command_names) prints it: the same commands, each on
# the thread the list names ("main" or "worker", its column's first word).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/host-test-tools/command_names}
[ -x "$tool" ] || { echo "missing $tool: build the host first (scripts/build.sh native)"; exit 1; }
listed=$(sed -n 's/^| `\([^`]*\)` | \([a-z]*\).*/\1 \2/p' src/COMMANDS.md | sed 's/\\|/|/g' | LC_ALL=C sort)
registered=$("$tool" | LC_ALL=C sort)
status=0
while read -r line; do
  [ -n "$line" ] || continue
  echo "src/COMMANDS.md lists $line, which the program does not register"
  status=1
done < <(LC_ALL=C comm -23 <(echo "$listed") <(echo "$registered"))
while read -r line; do
  [ -n "$line" ] || continue
  echo "src/COMMANDS.md does not list $line, which the program registers"
  status=1
done < <(LC_ALL=C comm -13 <(echo "$listed") <(echo "$registered"))
exit $status
