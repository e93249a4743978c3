// The desktop program driven through WebKit's WebDriver (started by
// tests/e2e/host-webdriver.sh with BINARY, the program, and DATA, a data
// folder of the run's own): the main window's address and title, a command
// through its bridge, a click that reaches the page, and both windows'
// pages, the hidden quick-add window's once it was first shown.
import { startDriver } from '../host/webdriver.mjs';
import { check } from '../support/checks.mts';
import { waitUntil } from '../support/wait';

const binary = process.env.BINARY;
const data = process.env.DATA;
check(binary && data, 'BINARY and DATA are not set: run this from tests/e2e/host-webdriver.sh');

const driver = await startDriver({ binary, env: { QUILLORY_DATA_DIR: data } });
try {
  const session = await driver.newSession();
  check((await session.url()) === 'quillory://localhost/', 'main window address');
  check((await session.title()) === 'Quillory', 'main window title');
  const rows: unknown = await session.executeAsync(
    'window.__QUILLORY_HOST__.invoke("db_query", {sql: "SELECT 7 AS seven", params: []}).then(arguments[0], (e) => arguments[0](String(e)))',
  );
  check(JSON.stringify(rows) === '[{"seven":7}]', `db_query through WebDriver: ${JSON.stringify(rows)}`);
  await session.execute(
    'const b = document.createElement("button"); b.id = "probe"; b.textContent = "probe"; b.onclick = () => { b.textContent = "clicked" };' +
      'b.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999"; document.body.appendChild(b); return true',
  );
  await session.click(await session.find('#probe'));
  check((await session.text(await session.find('#probe'))) === 'clicked', 'a click reaches the page');
  // The hidden quick-add window loads its page on its first use.
  for (const op of ['show', 'hide'])
    await session.executeAsync(
      `window.__QUILLORY_HOST__.invoke("plugin:window|${op}", {label: "quick-add"}).then(arguments[0], (e) => arguments[0](String(e)))`,
    );
  const handles: string[] = await session.windowHandles();
  check(handles.length === 2, `main and quick-add windows: ${handles.length}`);
  const labels: string[] = [];
  for (const handle of handles) {
    await session.switchTo(handle);
    // A page that is still loading has no bridge yet.
    let label: unknown = null;
    await waitUntil(
      `the window ${handle} has its bridge`,
      async () => {
        label = await session.execute('return window.__QUILLORY_HOST__?.label ?? null');
        return label !== null;
      },
      10_000,
    );
    labels.push(String(label));
  }
  check(JSON.stringify(labels.sort()) === '["main","quick-add"]', `window labels: ${labels.join(', ')}`);
  console.log('ok: WebDriver drives the main and quick-add windows');
  await session.close();
} finally {
  await driver.stop();
}
