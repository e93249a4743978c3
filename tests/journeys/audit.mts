// Accessibility audit of every screen of the browser build in Debian's
// Chromium against the local service (started with test token minting on):
// axe-core finds no serious or critical violation on any screen, dialog or
// panel, in light or dark appearance, and a picture of each screen in each
// appearance is kept under artifacts/screens/.
//
// Signed out: the sign-in page, the sent view, a link that failed. Signed in:
// the first-run page, then, with a small planner put in the account by a
// device in Node, Today, Upcoming, Tasks, an area, the calendar's day, week
// and month, the notes list with a note open, the trash, every settings tab,
// the command palette, quick add, the detail panel of a task and an event,
// the new-area form, the question of a repeating event and the sign-out one;
// what the quick-add preview says of a table of typed texts
// (tests/journeys/quick-add-preview.mts).
// Then the same screens with the keyboard alone (tests/journeys/keyboard.mts).
import { eventToRow, newEvent, newTask, taskToRow } from '../../app/data/records';
import { addDays, todayInZone, toEpochMs } from '../../app/time/time';
import { startAccountDevice } from '../calendar/device.mts';
import { walkKeyboard } from './keyboard.mts';
import { checkQuickAddPreview } from './quick-add-preview.mts';
import { auditScreen, check, go, openBrowser, origin, pass, signInWithProvider, waitUntil } from './browser.mts';

const zone = 'Europe/Berlin';
const email = `audit-${Date.now()}@example.com`;
const findings: string[] = [];
async function shot(name: string): Promise<void> {
  const found = await auditScreen(browser.page, name);
  for (const finding of found) console.log(`finding: ${finding}`);
  findings.push(...found);
}

/** Whether the page scrolls, where it has nothing to scroll to. */
const pageScrolls = () => browser.page.evaluate(() => document.scrollingElement!.scrollHeight > innerHeight);

const browser = await openBrowser({ zone });
const { page } = browser;
const cleanups: (() => Promise<void>)[] = [browser.close];
try {
  // ------------------------------------------------------------ signed out
  await page.goto(`${origin}/`);
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await shot('sign-in');
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Email me a link' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  await shot('sign-in-sent');
  check(!(await pageScrolls()), 'the page saying the link was sent scrolls');
  await page.getByRole('button', { name: 'Use a different email' }).click();
  await page.goto(`${origin}/auth/callback?token=not-a-token`);
  await page.getByText('This link is invalid or expired. Request a new one.').waitFor();
  await shot('sign-in-link-failed');
  check(!(await pageScrolls()), 'the page of a failed sign-in link scrolls');
  // The page that hands a sign-in over to the desktop program, in a browser of its own: it leaves for the program's link.
  {
    const handOff = await openBrowser({ zone });
    try {
      await handOff.page.goto(`${origin}/auth/callback?token=not-a-token&client=desktop`);
      await handOff.page.getByRole('heading', { name: 'Opening Quillory' }).waitFor();
      for (const finding of await auditScreen(handOff.page, 'sign-in-open-app')) findings.push(finding);
      const scrolls = await handOff.page.evaluate(() => document.scrollingElement!.scrollHeight > innerHeight);
      check(!scrolls, 'the page that opens the desktop program scrolls');
    } finally {
      await handOff.close();
    }
  }

  // ------------------------------------------------------------ first run
  await signInWithProvider(page, email);
  await page.waitForURL((url) => url.pathname === '/onboarding');
  await page.getByRole('heading', { name: 'Create your first area' }).waitFor();
  await shot('onboarding');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname === '/today');
  await page.getByText('Nothing else for today.').waitFor();
  await shot('today-empty');

  // ------------------------------------------------------------ a planner from another device
  const device = await startAccountDevice({ origin, email, deviceId: 'audit-device' });
  cleanups.unshift(device.stop);
  const now = Date.now();
  const today = todayInZone(now, zone);
  const at = (date: string, time: string) => toEpochMs(date, time, zone);
  const areaId = '0190f5a4-0000-7000-8000-00000000a301';
  const trashed = { ...newTask({ title: 'Old errand', now }), deletedAt: now };
  await device.window.engine.write([
    { table: 'areas', row: { id: areaId, created_at: now, updated_at: now, name: 'Work', color: 'teal', sort_key: '1' } },
    {
      table: 'events',
      row: eventToRow(
        newEvent({
          title: 'Standup',
          areaId,
          timing: { kind: 'timed', start: at(today, '09:00'), end: at(today, '09:15'), timeZone: zone },
          recurrence: 'FREQ=DAILY',
          now,
        }),
      ),
    },
    {
      table: 'events',
      row: eventToRow(
        newEvent({
          title: 'Lunch with Sam',
          timing: { kind: 'timed', start: at(today, '12:00'), end: at(today, '13:00'), timeZone: zone },
          now,
        }),
      ),
    },
    { table: 'tasks', row: taskToRow(newTask({ title: 'Write report', areaId, due: { kind: 'date', date: today }, now })) },
    { table: 'tasks', row: taskToRow(newTask({ title: 'Pay rent', due: { kind: 'date', date: addDays(today, 2) }, now })) },
    { table: 'tasks', row: taskToRow(newTask({ title: 'Call the plumber', due: { kind: 'date', date: addDays(today, -1) }, now })) },
    { table: 'tasks', row: taskToRow(trashed) },
    {
      table: 'notes',
      row: {
        id: '0190f5a4-0000-7000-8000-00000000e301',
        created_at: now,
        updated_at: now,
        title: 'Weekly plan',
        pinned: 1,
        source: 'local',
      },
    },
  ] as never);
  const main = page.getByRole('main');
  await main.getByText('Write report').waitFor();

  // ------------------------------------------------------------ the pages
  const sidebar = page.getByRole('navigation', { name: 'Main' });
  await page.getByRole('heading', { level: 1, name: /^Today/ }).waitFor();
  await main.getByText('Lunch with Sam').first().waitFor();
  await shot('today');
  await sidebar.getByRole('link', { name: 'Upcoming' }).click();
  await main.getByText('Pay rent').waitFor();
  await shot('upcoming');
  await sidebar.getByRole('link', { name: 'Tasks' }).click();
  await main.getByText('Call the plumber').waitFor();
  await shot('tasks');
  // A selected row with a date (and an overdue one beside it): the row's tint is under both.
  await main.locator('.item-row', { hasText: 'Pay rent' }).click();
  const selectedDate = main.locator('.item-row-selected .item-row-meta');
  await waitUntil('the selected row shows its date', async () => ((await selectedDate.textContent()) ?? '').trim() !== '');
  await shot('tasks-selected-row');
  await page.getByRole('complementary', { name: 'Details' }).getByRole('button', { name: 'Close' }).click();
  await page.getByRole('complementary', { name: 'Details' }).waitFor({ state: 'detached' });
  await sidebar.getByRole('link', { name: 'Work' }).click();
  await page.getByRole('heading', { level: 1, name: 'Work' }).waitFor();
  await main.getByText('Write report').waitFor();
  await shot('area');
  await page.getByRole('button', { name: 'Area actions' }).click();
  await page.getByRole('menuitem', { name: 'Delete area' }).click();
  await page.getByRole('dialog', { name: /^Delete the area/ }).waitFor();
  await shot('dialog-delete-area');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  await go(page, `/calendar/day/${today}`);
  await main.locator('.grid-block', { hasText: 'Standup' }).first().waitFor();
  await shot('calendar-day');
  await go(page, `/calendar/week/${today}`);
  await main.locator('.grid-block', { hasText: 'Lunch with Sam' }).first().waitFor();
  await shot('calendar-week');
  await go(page, `/calendar/month/${today}`);
  await main.locator('.month-cell').first().waitFor();
  await main.getByText('Lunch with Sam').first().waitFor();
  await shot('calendar-month');

  await go(page, '/notes');
  await page.getByText('Select a note or create one.').waitFor();
  await shot('notes');
  await main.locator('.notes-row', { hasText: 'Weekly plan' }).click();
  const body = page.getByRole('textbox', { name: 'Note body' });
  await body.click();
  await page.keyboard.type('Agenda for the week');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/check');
  // Audited while open: the menu is a named list of options.
  await page.getByRole('listbox', { name: 'Insert' }).waitFor();
  await shot('note-slash-menu');
  check(
    await page
      .getByRole('listbox', { name: 'Insert' })
      .evaluate((menu) => menu.closest('main, nav, aside, header, footer, [role="region"], [role="dialog"]') !== null),
    'the slash menu lies outside every landmark',
  );
  await page.keyboard.press('Enter');
  await page.locator('li[data-type="taskItem"]').first().waitFor();
  await page.keyboard.type('Book the room');
  await shot('note-open');

  await go(page, '/trash');
  await main.getByText('Old errand').waitFor();
  await shot('trash');

  for (const tab of ['appearance', 'account', 'export', 'devices']) {
    await go(page, `/settings/${tab}`);
    await page.getByRole('radiogroup', { name: 'Settings section' }).waitFor();
    if (tab === 'account') await page.locator('.account-email').getByText(email).waitFor();
    // The device started above was registered under the service's name for test devices.
    if (tab === 'devices') await page.getByRole('list', { name: 'Devices' }).getByText('Test device').waitFor();
    await shot(`settings-${tab}`);
  }

  // ------------------------------------------------------------ palette, quick add, panels and dialogs
  await go(page, '/today');
  await main.getByText('Write report').waitFor();
  await page.locator('.page-header').click();
  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Search or run a command' }).fill('go');
  await page.getByRole('option').first().waitFor();
  await shot('palette');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  await page.keyboard.press('c');
  await page.getByRole('textbox', { name: 'Quick add' }).fill('Pay the invoice tomorrow 3pm');
  await page.locator('.quick-add-preview').waitFor();
  await shot('quick-add');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await checkQuickAddPreview(page);

  const panel = page.getByRole('complementary', { name: 'Details' });
  await main.getByText('Write report').click();
  await panel.getByRole('heading', { name: 'Task' }).waitFor();
  await shot('detail-task');
  // The form's own pickers, open: the month of a date field and the area list.
  await panel.getByRole('button', { name: 'Choose due date' }).click();
  const month = page.getByRole('dialog', { name: 'Choose due date' });
  await month.getByRole('grid').waitFor();
  check(
    await page.evaluate(() => document.activeElement?.closest('[role=grid]') != null),
    'opening the month does not put the focus on a day',
  );
  await shot('detail-task-month');
  const monthRight = await month.evaluate((element) => [element.getBoundingClientRect().right, innerWidth]);
  check(monthRight[0]! <= monthRight[1]! - 8, `the month of a date field ends at ${monthRight[0]} in a window ${monthRight[1]} px wide`);
  await page.keyboard.press('Escape');
  await month.waitFor({ state: 'detached' });
  await panel.getByRole('combobox', { name: 'Area' }).click();
  await page.getByRole('listbox').waitFor();
  await shot('detail-task-area-list');
  await page.keyboard.press('Escape');
  await page.getByRole('listbox').waitFor({ state: 'detached' });
  await panel.getByRole('button', { name: 'Close' }).click();
  await main.locator('.grid-block', { hasText: 'Standup' }).first().click();
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await shot('detail-event');
  const cutDates = await panel
    .locator('.when-date input')
    .evaluateAll((inputs) =>
      inputs.filter((input) => input.scrollWidth > input.clientWidth).map((input) => (input as HTMLInputElement).value),
    );
  check(cutDates.length === 0, `the event form cuts its dates: ${cutDates.join(', ')}`);
  await panel.getByRole('textbox', { name: 'Title' }).fill('Standup (short)');
  await panel.getByRole('textbox', { name: 'Title' }).press('Enter');
  const scope = page.getByRole('dialog', { name: 'Edit repeating event' });
  await scope.waitFor();
  await shot('dialog-repeat-scope');
  await scope.getByRole('button', { name: 'Cancel' }).click();
  await scope.waitFor({ state: 'detached' });
  await panel.getByRole('button', { name: 'Close' }).click();
  await waitUntil('the detail panel closes', async () => (await panel.count()) === 0);

  await sidebar.getByRole('button', { name: 'New area' }).click();
  await page.getByRole('textbox', { name: 'Area name' }).waitFor();
  await shot('new-area');
  await page.keyboard.press('Escape');
  await page.getByRole('textbox', { name: 'Area name' }).waitFor({ state: 'detached' });

  await go(page, '/settings/account');
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('dialog').waitFor();
  await shot('dialog-sign-out');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  // ------------------------------------------------------------ narrow and wide windows
  const screensAt = async (width: number, height: number) => {
    await page.setViewportSize({ width, height });
    const pages: [string, string, string][] = [
      ['today', '/today', 'Write report'],
      ['upcoming', '/upcoming', 'Pay rent'],
      ['tasks', '/tasks', 'Call the plumber'],
      ['area', `/areas/${areaId}`, 'Standup'],
      ['calendar-week', `/calendar/week/${today}`, 'Lunch with Sam'],
      ['notes', '/notes', 'Weekly plan'],
    ];
    for (const [name, to, shown] of pages) {
      await go(page, to);
      await main.getByText(shown).first().waitFor();
      await shot(`${name}-${width}`);
    }
    // A one-column page's header actions end where its column ends.
    await go(page, '/tasks');
    const [actionsEnd, columnEnd] = await page.evaluate(() =>
      ['.page-actions', '.page-column'].map((selector) => document.querySelector(selector)?.getBoundingClientRect().right ?? NaN),
    );
    check(Math.abs(actionsEnd! - columnEnd!) <= 1, `at ${width} px the header's actions end at ${actionsEnd}, the column at ${columnEnd}`);
  };
  await screensAt(800, 700);
  // Below 900 px the sidebar folds behind a button; opened, it lies over the page until Escape.
  const toggle = page.getByRole('button', { name: 'Show sidebar' });
  check(!(await sidebar.isVisible()), 'the sidebar shows in an 800 px window');
  await toggle.click();
  await sidebar.getByRole('link', { name: 'Tasks' }).waitFor();
  await shot('sidebar-open-800');
  await page.keyboard.press('Escape');
  await waitUntil('Escape folds the sidebar away', async () => !(await sidebar.isVisible()));
  await toggle.click();
  await sidebar.getByRole('link', { name: 'Upcoming' }).click();
  await page.waitForURL((url) => url.pathname === '/upcoming');
  await waitUntil('choosing a place folds the sidebar away', async () => !(await sidebar.isVisible()));
  await screensAt(1920, 1080);
  check(!(await toggle.isVisible()), 'the sidebar button shows in a wide window');
  await screensAt(1280, 820);
  pass(
    'below 900 px the sidebar folds behind its button; headers end with their column; pictures at 800, 1280 and 1920 px in artifacts/screens/',
  );

  check(findings.length === 0, `accessibility findings:\n${findings.join('\n')}`);
  pass('no serious or critical accessibility finding on any screen in light or dark; pictures in artifacts/screens/');

  await walkKeyboard(page);
  check(browser.errors.length === 0, `page errors: ${browser.errors.join('; ')}`);
  console.log('audit and keyboard walk: ok');
} finally {
  for (const cleanup of cleanups) await cleanup().catch((e) => console.error('cleanup:', e));
}
