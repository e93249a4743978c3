#!/usr/bin/env bash
# The formatters' check (nothing is changed; `make format` writes), the
# linter over every TypeScript and JavaScript file (an error fails, a warning
# is shown), then the service's typecheck, which no build runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/format.sh --check
echo "format: every file formatted"
npx eslint .
echo "eslint: no errors"
npx tsc --noEmit -p service/tsconfig.json
echo "service typecheck: no errors"
