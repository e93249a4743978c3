// The browser build on a tenth of the scale fixture's year (1,000 tasks, 300
// open, 200 events, 50 notes), written by a second synced device: the page
// catches up, ticks a task and quick-adds one with the right rows shown and
// stored, and shows the other device's later change. Run by
// tests/e2e/scale-browser.sh, which starts the service (SERVICE_ORIGIN).
import { yearOfData } from './fixture';
import { scaled } from '../support/wait';
import { openSyncedDevice, writeThroughDevice } from './device';
import { countsOf, listRow, openPage, openScaleBrowser, quickAdd, revealRow, signInAndCatchUp, tick } from './browser-steps.mts';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set: run tests/e2e/scale-browser.sh');

function check(condition: unknown, message: string): void {
  if (!condition) throw new Error(message);
}

const email = `scale-${Date.now()}@example.com`;
const writes = yearOfData(0.1);
const laptop = await openSyncedDevice(origin, email, 'scale-laptop');
await writeThroughDevice(laptop, writes);
const browser = await openScaleBrowser();
const { page } = browser;
try {
  const expected = countsOf(writes);
  await signInAndCatchUp(page, origin, email, expected);
  const stored = async (sql: string) =>
    page.evaluate(
      async (text) =>
        (
          globalThis as unknown as { __quilloryTestDatabase: { query(s: string): Promise<Record<string, unknown>[]> } }
        ).__quilloryTestDatabase.query(text),
      sql,
    );
  check(
    JSON.stringify(await stored('SELECT count(*) AS n FROM tasks WHERE done_at IS NULL')) === '[{"n":300}]',
    'the open tasks did not all arrive',
  );
  console.log('ok   caught up on', JSON.stringify(expected));

  const main = page.getByRole('main');
  const row = (title: string) => listRow(page, title);
  const reveal = (title: string) => revealRow(page, title);
  // A row that a write is still bringing: scan again until it comes.
  const revealSoon = async (title: string) => {
    const deadline = Date.now() + scaled(30_000);
    for (;;) {
      try {
        return await reveal(title);
      } catch (failure) {
        if (Date.now() > deadline) throw failure;
      }
    }
  };
  await openPage(page, 'Tasks');
  await main.locator('.item-row').first().waitFor();
  await reveal('Open task 1');
  check((await row('Done task 1').count()) === 0, 'a done task is in the open view');

  // Tick: the task leaves the open view, and only it is stored done.
  await tick(page, 'Open task 1');
  await row('Open task 1').waitFor({ state: 'detached' });
  check(
    JSON.stringify(await stored("SELECT title FROM tasks WHERE done_at IS NULL AND title IN ('Open task 1', 'Open task 2')")) ===
      '[{"title":"Open task 2"}]',
    'the tick did not store the right task',
  );
  console.log('ok   a tick moves its task out of the open view');

  // Quick add: the dialog closes, and the new task is stored and listed.
  await quickAdd(page, 'Scale check task');
  const panel = page.getByRole('complementary', { name: 'Details' });
  await panel.getByRole('button', { name: 'Close' }).click();
  await revealSoon('Scale check task');
  check(
    JSON.stringify(await stored("SELECT count(*) AS n FROM tasks WHERE title = 'Scale check task' AND done_at IS NULL")) === '[{"n":1}]',
    'quick add did not store one open task',
  );
  console.log('ok   quick add stores and lists its task');

  // The other device renames a task: the list shows the new title.
  const renamed = writes.find((w) => w.table === 'tasks' && w.row.title === 'Open task 2')!;
  await laptop.window.engine.write([{ table: 'tasks', row: { id: renamed.row.id, title: 'Renamed on the laptop' } }]);
  await revealSoon('Renamed on the laptop');
  check((await row('Open task 2').count()) === 0, 'the old title is still listed');
  console.log('ok   another device’s change appears in the list');

  // The done view holds the ticked task.
  await page.getByRole('radio', { name: 'Done' }).click();
  await main.locator('.item-row').first().waitFor();
  await reveal('Open task 1');
  console.log('ok   the ticked task is in the done view');
  check(browser.errors.length === 0, `page errors: ${browser.errors.join('; ')}`);
} finally {
  await browser.close();
  await laptop.stop();
}
console.log('scale-browser: ok');
