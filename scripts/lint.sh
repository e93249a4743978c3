#!/usr/bin/env bash
# The formatters' check (nothing is changed; `make format` writes), the
# linter over every TypeScript and JavaScript file (an error fails, a warning
# is shown), then the typechecks, which no build and no test stage runs: the
# interface with the tests that build on it (every TypeScript file under
# tests/: the cross-cutting tests, the scenarios, benchmarks and helpers) in
# one program, so that each file is checked once, and the service.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools are installed here: npx would spend a second or two of processor
# time on each call only to find them.
bin=node_modules/.bin

bash scripts/format.sh --check
echo "format: every file formatted"
"$bin/eslint" .
echo "eslint: no errors"
"$bin/tsc" --noEmit -p tsconfig.typecheck.json
echo "interface typecheck: no errors"
"$bin/tsc" --noEmit -p service/tsconfig.json
echo "service typecheck: no errors"
