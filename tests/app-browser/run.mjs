// The browser build in Debian's Chromium: the database lives in the browser's
// private file storage, survives a reload, and only one tab at a time may hold
// it. Served without cross-origin isolation headers: the storage pool the
// worker uses needs none.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';
import { serveFolder } from './static-server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'quillory-app-browser-'));
const inUse = 'Quillory is open in another tab';
let failures = 0;

function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok ? '' : ` ${detail}`}`);
  if (!ok) failures++;
}

/** Start-up got past the database: something other than its failure screens is shown. */
async function waitForStarted(page, timeout = 20000) {
  try {
    await page.locator('#root > :not(.startup-failure):not(.database-in-use)').first().waitFor({ timeout });
    return true;
  } catch {
    return false;
  }
}

/** The test build hands its database over once start-up has migrated it. */
async function waitForDatabase(page, timeout = 20000) {
  try {
    await page.waitForFunction(() => globalThis.__quilloryTestDatabase !== undefined, null, { timeout });
    return true;
  } catch {
    return false;
  }
}

async function waitForText(page, text, timeout = 20000) {
  try {
    await page.getByText(text).first().waitFor({ timeout });
    return true;
  } catch {
    return false;
  }
}

const appDist = join(repo, 'app/dist');
if (!existsSync(join(appDist, 'index.html'))) {
  execFileSync('npm', ['run', 'build', '-w', 'app'], { cwd: repo, stdio: 'inherit' });
}
// A build of the same sources whose start-up hands the test its database
// (shared with the other browser tests, built again when its sources changed).
execFileSync('bash', [join(repo, 'scripts/build.sh'), 'e2e'], { cwd: repo, stdio: 'inherit' });
const testDist = join(repo, 'build/app-e2e');

const shipped = await serveFolder(appDist);
const tested = await serveFolder(testDist);
const context = await launchChromium(join(work, 'profile'));

try {
  const pageErrors = [];
  context.on('page', (page) => page.on('pageerror', (error) => pageErrors.push(error.message)));

  // The shipped build starts and reaches its first page.
  const shippedPage = await context.newPage();
  shippedPage.on('pageerror', (error) => pageErrors.push(error.message));
  await shippedPage.goto(`${shipped.url}/today`);
  check('the shipped build starts past its database', await waitForStarted(shippedPage), await shippedPage.content());
  await shippedPage.close();

  // Data written in one page load is there after a reload.
  const first = await context.newPage();
  await first.goto(`${tested.url}/`);
  check('the test build starts', await waitForDatabase(first), await first.content());
  const version = await first.evaluate(async () => (await globalThis.__quilloryTestDatabase.query('PRAGMA user_version'))[0]);
  check('the schema is at version 4', version?.user_version === 4, JSON.stringify(version));
  await first.evaluate(() =>
    globalThis.__quilloryTestDatabase.transaction(async (tx) => {
      await tx.exec("INSERT INTO tasks (id, created_at, updated_at, title) VALUES ('t1', 1, 1, 'survives a reload')");
      await tx.exec('INSERT INTO note_updates (note_id, data) VALUES (?, ?)', ['n1', new Uint8Array([0, 1, 254, 255])]);
    }),
  );
  await first.reload();
  check('the page starts again after a reload', await waitForDatabase(first), await first.content());
  const rows = await first.evaluate(async () => {
    const db = globalThis.__quilloryTestDatabase;
    return {
      tasks: await db.query('SELECT title FROM tasks'),
      blob: Array.from((await db.query('SELECT data FROM note_updates'))[0]?.data ?? []),
    };
  });
  check('a task survives the reload', rows.tasks.length === 1 && rows.tasks[0].title === 'survives a reload', JSON.stringify(rows));
  check('bytes survive as bytes', JSON.stringify(rows.blob) === '[0,1,254,255]', JSON.stringify(rows.blob));

  // A second tab is refused while the first holds the database.
  const second = await context.newPage();
  const started = Date.now();
  await second.goto(`${tested.url}/today`);
  check('a second tab is told the database is in use', await waitForText(second, inUse), await second.content());
  check('the second tab waited for the lock', Date.now() - started >= 1500, `${Date.now() - started} ms`);

  // Once the first tab is gone, "Try again" opens the database there.
  await first.close();
  await second.getByRole('button', { name: 'Try again' }).click();
  check('the second tab opens the database after the first closed', await waitForDatabase(second), await second.content());
  const after = await second.evaluate(async () => globalThis.__quilloryTestDatabase.query('SELECT title FROM tasks'));
  check('the second tab sees the data', after.length === 1, JSON.stringify(after));

  check('no page raised an uncaught error', pageErrors.length === 0, pageErrors.join(' | '));
} finally {
  await context.close();
  await shipped.close();
  await tested.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('app in the browser: all checks passed');
