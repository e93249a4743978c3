#!/usr/bin/env bash
# Checks src/COMMANDS.md against the sources: every listed command's table
# entry is made in the file it names, and every table entry made in those
# files is listed.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
listed=$(sed -n 's/^| `\([^`]*\)` | \([^ ]*\) | .*/\1 \2/p' src/COMMANDS.md | sed 's/\\|/|/g')
while read -r name file; do
  grep -qF "\"$name\"" "$file" || { echo "src/COMMANDS.md: $name is not made in $file"; status=1; }
done <<<"$listed"
for file in $(echo "$listed" | awk '{ print $2 }' | sort -u); do
  for name in $(grep -oE '(table|t|def\.commands)\["[^"]+"\] *=' "$file" | sed -E 's/.*\["([^"]+)"\].*/\1/'); do
    # A here-string, not a pipe: grep -q stops reading at the first match,
    # and a writer cut off by that fails the pipeline under pipefail.
    grep -qxF "$name $file" <<<"$listed" || { echo "src/COMMANDS.md does not list $name (made in $file)"; status=1; }
  done
done
exit $status
