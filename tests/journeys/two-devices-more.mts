// More of a person's life with two devices, run by `make journeys` only: the
// desktop program under Xvfb and the browser build in Debian's Chromium on one
// account, against the local service that tests/e2e/journey-devices.sh starts.
//
// Signing out of the desktop while it has changes the service has not had
// (the service down, a task added from the shortcut window): the program says how many would be lost and, cancelled, keeps them, and they
// reach the browser once the service is back. The desktop downloads its local
// backup and the service's export, and reads the browser's task in the
// backup. The browser changes the following, then all occurrences of a
// repeating event, and the desktop shows the same week. Then the browser revokes the
// desktop from its Devices settings: the desktop is signed out with its local
// copy of the account deleted, and the browser keeps everything.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { check, go, openBrowser, pass, scaled, waitUntil } from './browser.mts';
import {
  desktopGo,
  desktopQuery,
  inMain,
  pressKeys,
  typeKeys,
  waitInMain,
  waitInWindow,
  waitWindowField,
  withHelpers,
} from '../desktop/driver.mts';
import { signInBothDevices } from './first-start.mts';
import { startServiceAgain, stopRestartedService, stopService } from './service.mts';

const downloads = process.env.HOST_DOWNLOADS ?? '';
check(downloads, 'HOST_DOWNLOADS is not set');
const email = `journey-more-${Date.now()}@example.com`;
const browser = await openBrowser({ viewport: { width: 1280, height: 820 } });
const page: Page = browser.page;
const main = page.getByRole('main');

/** The row of a task on the page's list, by its title. */
const browserRow = (title: string) =>
  main.locator('.item-row', { has: page.locator('.item-row-title', { hasText: new RegExp(`^${title}$`) }) });
/** The desktop's count of one table's rows. */
const desktopCount = async (sql: string) => Number((await desktopQuery(`SELECT COUNT(*) AS n FROM ${sql}`))[0]?.n);

try {
  await signInBothDevices(page, email);

  // ---------------------------------------------------------------- sign out with unsent work: told, cancelled, nothing lost
  // The account tab loads while the service is up; then the service goes
  // down and the shortcut window adds a task the desktop cannot send.
  await desktopGo('/settings/account');
  await waitInMain('the account settings show', withHelpers("return !!byText('button', 'Sign out')"));
  await stopService();
  await waitInMain('the desktop sees it is offline', "return !!document.querySelector('.sync-status')");
  await pressKeys('ctrl+shift+space');
  await waitWindowField('quick-add', 'active', 'true');
  await waitInWindow(
    'quick-add',
    'the quick-add field has the focus',
    "return document.activeElement?.getAttribute('aria-label') === 'Quick add'",
  );
  await typeKeys('Post the parcel');
  await pressKeys('Return');
  await waitWindowField('quick-add', 'visible', 'false');
  await waitUntil(
    'the desktop stores the task',
    async () => (await desktopQuery("SELECT id FROM tasks WHERE title = 'Post the parcel'")).length === 1,
  );
  const unsent = (await desktopCount('outbox')) + (await desktopCount("sync_state WHERE key LIKE 'note_unsent:%'"));
  check(unsent > 0, 'the desktop holds no unsent change after an edit made offline');

  await inMain(withHelpers("return click('button', 'Sign out')"));
  await waitInMain(
    'the sign-out dialog says what would be lost',
    "return !!document.querySelector('[role=dialog]')?.textContent.includes('have not been sent yet')",
  );
  const told = String(await inMain("return document.querySelector('[role=dialog]').textContent"));
  check(
    told.includes(`${unsent} changes have not been sent yet`),
    `the sign-out dialog does not count the ${unsent} unsent changes: ${told}`,
  );
  await inMain(withHelpers("return click('[role=dialog] button', 'Cancel')"));
  await waitInMain('the dialog closes', "return !document.querySelector('[role=dialog]')");
  await waitInMain('the desktop stays signed in', "return !!document.querySelector('nav.sidebar')");
  check((await desktopQuery("SELECT id FROM tasks WHERE title = 'Post the parcel'")).length === 1, 'cancelling the sign-out lost the task');

  await startServiceAgain();
  await go(page, '/tasks');
  await browserRow('Post the parcel').waitFor({ timeout: scaled(60_000) });
  await waitUntil('the desktop has sent everything', async () => (await desktopCount('outbox')) === 0, 60_000);
  pass('signing out offline names the unsent changes; cancelled, the edit stays and reaches the browser once the service is back');

  // ---------------------------------------------------------------- the local backup and the service export, saved on the desktop
  await page.keyboard.press('c');
  await page.getByRole('textbox', { name: 'Quick add' }).fill('Renew the passport');
  await page.getByRole('textbox', { name: 'Quick add' }).press('Enter');
  const panel = page.getByRole('complementary', { name: 'Details' });
  await panel.getByRole('heading', { name: 'Task' }).waitFor();
  await panel.getByRole('button', { name: 'Close' }).click();
  await waitUntil(
    "the browser's task reaches the desktop",
    async () => (await desktopQuery("SELECT id FROM tasks WHERE title = 'Renew the passport'")).length === 1,
    60_000,
  );

  await desktopGo('/settings/export');
  /** Clicks a button of the main window and waits for the file it saves in the downloads folder. */
  const saveFromDesktop = async (button: string, name: string): Promise<string> => {
    await waitInMain(
      `the button "${button}" can be pressed`,
      withHelpers(`const b = byText('button', ${JSON.stringify(button)}); return !!b && !b.disabled`),
      60,
    );
    await inMain(withHelpers(`return click('button', ${JSON.stringify(button)})`));
    await waitInMain(
      `the desktop says it saved ${name}`,
      `return document.body.textContent.includes(${JSON.stringify(`Saved ${name} in Downloads`)})`,
      60,
    );
    const file = path.join(downloads, name);
    check(existsSync(file), `the desktop says it saved ${name} but the downloads folder has no such file`);
    return file;
  };
  const backup = JSON.parse(readFileSync(await saveFromDesktop('Export local data', 'quillory-local-export.json'), 'utf8'));
  const titles = (backup.tasks as { title: string }[]).map((t) => t.title).sort();
  check(
    JSON.stringify(titles) === JSON.stringify(['Post the parcel', 'Renew the passport']),
    `the desktop's backup holds the tasks ${titles.join(', ')}`,
  );
  check(
    (backup.areas as { name: string }[]).some((a) => a.name === 'Home'),
    "the desktop's backup misses the area",
  );

  await inMain(withHelpers("return click('button', 'Request export')"));
  const archive = await saveFromDesktop('Download', 'quillory-export.zip');
  const { stdout: account } = await promisify(execFile)('unzip', ['-p', archive, 'account.json']);
  check(JSON.parse(account).email === email, `the service export's account.json: ${account}`);
  pass("the desktop saves its local backup, holding the browser's task, and the service export, a readable archive of the account");

  // ---------------------------------------------------------------- a repeating event: the following, then all occurrences
  await page.keyboard.press('c');
  await page.getByRole('textbox', { name: 'Quick add' }).fill('Team sync every day 10am');
  await page.getByRole('textbox', { name: 'Quick add' }).press('Enter');
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await panel.getByRole('button', { name: 'Close' }).click();
  await waitUntil(
    'the repeating event reaches the desktop',
    async () => (await desktopQuery("SELECT id FROM events WHERE title = 'Team sync'")).length === 1,
    60_000,
  );
  // A week wholly after today: every day of it has an occurrence.
  const nextWeek = new Date(Date.now() + 8 * 86_400_000).toISOString().slice(0, 10);
  const week = `/calendar/week/${nextWeek}`;
  const dayTitles = `return [...document.querySelectorAll('.time-grid-column')].map((c) => c.dataset.dropDate + ': ' + [...c.querySelectorAll('.grid-block')].map((b) => b.getAttribute('aria-label').split(',')[0]).join(' | '))`;
  const browserDays = async () => (await page.evaluate(`(() => { ${dayTitles} })()`)) as string[];
  const editOccurrence = async (index: number, title: string, scope: string) => {
    await main.locator('.grid-block[aria-label^="Team sync"], .grid-block[aria-label^="Daily sync"]').nth(index).click();
    await panel.getByRole('textbox', { name: 'Title' }).fill(title);
    await panel.getByRole('button', { name: 'Save' }).click();
    const dialog = page.getByRole('dialog', { name: 'Edit repeating event' });
    await dialog.getByRole('radio', { name: scope }).check();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
  };
  const desktopShowsTheSame = async (what: string) => {
    const wanted = await browserDays();
    await desktopGo(week);
    await waitInMain(
      what,
      `const days = (() => { ${dayTitles} })(); return JSON.stringify(days) === ${JSON.stringify(JSON.stringify(wanted))}`,
      60,
    );
    return wanted;
  };

  await go(page, week);
  await waitUntil('the browser shows an occurrence on each day of the week', async () =>
    (await browserDays()).every((day) => day.endsWith(': Team sync')),
  );
  await editOccurrence(3, 'Team sync in room 4', 'This and following events');
  await waitUntil('the following occurrences are renamed in the browser', async () => {
    const days = await browserDays();
    return (
      days.slice(0, 3).every((day) => day.endsWith(': Team sync')) && days.slice(3).every((day) => day.endsWith(': Team sync in room 4'))
    );
  });
  await desktopShowsTheSame('the desktop renames the same following occurrences, and only those');

  await go(page, week);
  await editOccurrence(0, 'Daily sync', 'All events');
  await waitUntil('the first occurrences are renamed in the browser', async () =>
    (await browserDays()).slice(0, 3).every((day) => day.endsWith(': Daily sync')),
  );
  const after = await desktopShowsTheSame('the desktop shows the change to all occurrences as the browser does');
  check(
    after.slice(3).every((day) => day.endsWith(': Team sync in room 4') || day.endsWith(': Daily sync')),
    `the week after both edits: ${after.join('; ')}`,
  );
  pass(
    `the following and then all occurrences of a repeating event changed in the browser; the desktop shows the same week: ${after.map((day) => day.split(': ')[1]).join(', ')}`,
  );

  // ---------------------------------------------------------------- the browser revokes the desktop
  await go(page, '/tasks');
  await browserRow('Renew the passport').waitFor();
  const browserTasks = async () => (await main.locator('.item-row-title').allInnerTexts()).sort();
  const before = await browserTasks();
  check(before.includes('Post the parcel'), `the browser's tasks before the revoke: ${before.join(', ')}`);
  await go(page, '/settings/devices');
  const revoke = main.getByRole('button', { name: 'Revoke' });
  await waitUntil('the Devices tab lists the desktop', async () => (await revoke.count()) === 1);
  await revoke.click();
  const dialog = page.getByRole('dialog', { name: 'Revoke this device?' });
  await dialog.getByRole('button', { name: 'Revoke device' }).click();
  await page.getByText(/^Revoked /).waitFor();

  await waitInMain(
    'the desktop is signed out',
    "return !!document.querySelector('form.sign-in') && !document.querySelector('nav.sidebar')",
    60,
  );
  await waitInMain(
    'the desktop says it was removed',
    "return document.body.textContent.includes('This device was removed from your account')",
  );
  for (const table of ['areas', 'events', 'tasks', 'notes', 'links', 'note_updates', 'outbox', 'sync_state']) {
    check((await desktopCount(table)) === 0, `the revoked desktop still holds rows of ${table}`);
  }
  await waitUntil('the Devices tab no longer lists the desktop', async () => (await revoke.count()) === 0);
  await page.reload();
  await go(page, '/tasks');
  await waitUntil('the browser lists its tasks again', async () => (await browserTasks()).length >= before.length);
  check(
    JSON.stringify(await browserTasks()) === JSON.stringify(before),
    `the browser lost tasks in the revoke: ${(await browserTasks()).join(', ')} (was ${before.join(', ')})`,
  );
  pass('the browser revokes the desktop: the desktop is signed out and its copy deleted, the browser keeps every task');

  check(browser.errors.length === 0, `page errors: ${browser.errors.join('; ')}`);
  console.log('more of the journey on two devices: ok');
} finally {
  await browser.close();
  stopRestartedService();
}
