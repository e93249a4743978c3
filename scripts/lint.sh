#!/usr/bin/env bash
# The formatters' check (nothing is changed; `make format` writes), then the
# linter over every TypeScript and JavaScript file (an error fails, a warning
# is shown), which is also the typecheck, as no build and no test stage runs
# one: eslint.config.mjs builds the programs of tsconfig.typecheck.json (the
# interface with every TypeScript file under tests/), service/tsconfig.json
# and each shared package's own, its typed rules read their types from them,
# and its rule `quillory/typecheck` reports every compiler error in each file
# of those programs with its file, line and message. The types are so worked
# out once, not again by a separate `tsc --noEmit`.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools are installed here: npx would spend a second or two of processor
# time on each call only to find them.
bin=node_modules/.bin

bash scripts/format.sh --check
echo "format: every file formatted"
"$bin/eslint" .
echo "eslint and typecheck: no errors"
