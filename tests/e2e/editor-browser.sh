#!/usr/bin/env bash
# The note editor in the browser build, served by the local service, in
# Debian's Chromium: typing, slash menu, mention, checklist items that become
# tasks, ticks both ways, and a second device editing the same note.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f app/dist/index.html ] || npm run build -w app
source tests/account/service.sh QUILLORY_TEST_MINT=1
node --import tsx tests/editor/browser-notes.mts
