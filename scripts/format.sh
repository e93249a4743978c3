#!/usr/bin/env bash
# Formats the sources: Prettier for TypeScript, JavaScript and CSS,
# clang-format for C++ (styles in .prettierrc.json and .clang-format).
# With --check nothing is changed; it fails when a file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

web=('**/*.{ts,tsx,mts,mjs,js,css}')
# Prettier is installed here; npx would spend a second or two of processor
# time only to find it.
prettier=node_modules/.bin/prettier
mapfile -t cpp < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = --check ]; then
  status=0
  "$prettier" --check --log-level warn "${web[@]}" || status=1
  clang-format --dry-run --Werror "${cpp[@]}" || status=1
  exit "$status"
else
  "$prettier" --write --log-level warn "${web[@]}"
  clang-format -i "${cpp[@]}"
fi
