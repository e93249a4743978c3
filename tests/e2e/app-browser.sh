#!/usr/bin/env bash
# The browser build of the interface in Debian's Chromium: the local database
# survives a reload, and a second tab is refused while the first holds it.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/app-browser/run.mjs
