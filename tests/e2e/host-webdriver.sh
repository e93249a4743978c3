#!/usr/bin/env bash
# The desktop program driven through WebKit's WebDriver: later end-to-end tests
# click through the real windows this way (tests/host/webdriver.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v WebKitWebDriver >/dev/null || { echo "FAIL: WebKitWebDriver missing (webkit2gtk-driver)" >&2; exit 1; }
data=$(mktemp -d /tmp/quillory-webdriver.XXXXXX)
trap 'rm -rf "$data"' EXIT
BINARY=${HOST_BIN:-$PWD/build/quillory} DATA=$data node --input-type=module -e '
import { startDriver } from "./tests/host/webdriver.mjs";
const check = (ok, what) => { if (!ok) { console.error("FAIL: " + what); process.exitCode = 1; throw new Error(what); } };
const driver = await startDriver({ binary: process.env.BINARY, env: { QUILLORY_DATA_DIR: process.env.DATA } });
try {
  const session = await driver.newSession();
  check((await session.url()) === "quillory://localhost/", "main window address");
  check((await session.title()) === "Quillory", "main window title");
  const rows = await session.executeAsync(
    "window.__QUILLORY_HOST__.invoke(\"db_query\", {sql: \"SELECT 7 AS seven\", params: []}).then(arguments[0], (e) => arguments[0](String(e)))");
  check(JSON.stringify(rows) === "[{\"seven\":7}]", "db_query through WebDriver: " + JSON.stringify(rows));
  const button = await session.execute(
    "const b = document.createElement(\"button\"); b.id = \"probe\"; b.textContent = \"probe\"; b.onclick = () => { b.textContent = \"clicked\" };" +
    "b.style.cssText = \"position:fixed;left:10px;top:10px;z-index:99999\"; document.body.appendChild(b); return true");
  await session.click(await session.find("#probe"));
  check((await session.text(await session.find("#probe"))) === "clicked", "a click reaches the page");
  // The hidden quick-add window loads its page on its first use.
  for (const op of ["show", "hide"])
    await session.executeAsync(`window.__QUILLORY_HOST__.invoke("plugin:window|${op}", {label: "quick-add"}).then(arguments[0], (e) => arguments[0](String(e)))`);
  const handles = await session.windowHandles();
  check(handles.length === 2, "main and quick-add windows: " + handles.length);
  const labels = [];
  for (const handle of handles) {
    await session.switchTo(handle);
    let label = null;  // a page that is still loading has no bridge yet
    for (let i = 0; i < 100 && label === null; i++) {
      label = await session.execute("return window.__QUILLORY_HOST__?.label ?? null");
      if (label === null) await new Promise((done) => setTimeout(done, 100));
    }
    labels.push(label);
  }
  check(JSON.stringify(labels.sort()) === "[\"main\",\"quick-add\"]", "window labels: " + labels);
  console.log("ok: WebDriver drives the main and quick-add windows");
  await session.close();
} finally {
  await driver.stop();
}
'
