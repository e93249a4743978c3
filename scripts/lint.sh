#!/usr/bin/env bash
# The linter over every TypeScript and JavaScript file (an error fails, a
# warning is shown), then the service's typecheck, which no build runs.
set -euo pipefail
cd "$(dirname "$0")/.."

npx eslint .
echo "eslint: no errors"
npx tsc --noEmit -p service/tsconfig.json
echo "service typecheck: no errors"
