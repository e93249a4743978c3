#!/usr/bin/env bash
# The desktop program driven through WebKit's WebDriver: later end-to-end tests
# click through the real windows this way (tests/host/webdriver.mjs; the
# steps: tests/desktop/webdriver.mts).
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v WebKitWebDriver >/dev/null || { echo "FAIL: WebKitWebDriver missing (webkit2gtk-driver)" >&2; exit 1; }
data=$(mktemp -d /tmp/quillory-webdriver.XXXXXX)
trap 'rm -rf "$data"' EXIT
BINARY=${HOST_BIN:-$PWD/build/quillory} DATA=$data node --import tsx tests/desktop/webdriver.mts
