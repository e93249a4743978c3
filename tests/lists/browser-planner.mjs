// Plans a day in the browser build, in Debian's Chromium against the local
// service at SERVICE_ORIGIN, with the clock fixed at Wednesday 2026-03-11
// 12:00 in Europe/Berlin: quick add, the item on Today and Upcoming, tick and
// undo, an edit in the detail panel, a row dragged onto the timetable, and
// one occurrence of a repeating event edited through the scope question.
// Screenshots of the screens, light and dark, go to artifacts/.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium } from '../support/chromium.mjs';
import { signInByEmailLink, skipOnboarding } from '../account/browser-steps.mjs';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const artifacts = path.resolve(process.env.ARTIFACTS ?? 'artifacts');
mkdirSync(artifacts, { recursive: true });
const email = `planner-${Date.now()}@example.com`;
const profile = mkdtempSync(path.join(tmpdir(), 'quillory-chromium-'));
const fixedNow = new Date('2026-03-11T12:00:00+01:00');

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const context = await launchChromium(profile, {
  timezoneId: 'Europe/Berlin',
  locale: 'en-GB',
  viewport: { width: 1280, height: 800 },
});

const pageErrors = [];
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.clock.setFixedTime(fixedNow);

  // Sign in by e-mail link in this tab; a new account skips the first-run page.
  await signInByEmailLink(page, origin, email);
  await skipOnboarding(page);
  await page.getByRole('heading', { name: 'Today Wed, March 11' }).waitFor();
  await page.getByText('Nothing else for today.').waitFor();

  const main = page.getByRole('main');
  const panel = page.getByRole('complementary', { name: 'Details' });
  // A group by its whole heading (title and count): "Today1" is not "Done today1".
  const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  const groupOf = (title) =>
    main.locator('section.list-group').filter({ has: page.locator('.list-group-title', { hasText: exactly(title) }) });

  // Quick add: "c" opens it; the preview follows the typing; Enter creates and opens the task.
  await page.keyboard.press('c');
  const quickAdd = page.getByRole('textbox', { name: 'Quick add' });
  await quickAdd.waitFor();
  await quickAdd.fill('Call bank by 5pm');
  await page.locator('.quick-add-preview', { hasText: 'Call bank  ·  Task · Mar 11 · 5 PM' }).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'lists-quick-add-light.png') });
  await quickAdd.press('Enter');
  await panel.getByRole('heading', { name: 'Task' }).waitFor();
  check((await panel.getByRole('textbox', { name: 'Title' }).inputValue()) === 'Call bank', 'the new task is not in the detail panel');
  await page.screenshot({ path: path.join(artifacts, 'lists-detail-task-light.png') });
  await panel.getByRole('button', { name: 'Close' }).click();

  // On Today under "Today", and on Upcoming under today's date.
  await groupOf('Today1').getByText('Call bank').waitFor();
  check((await groupOf('Today1').locator('.item-row-meta').textContent()) === '5 PM', 'the row does not show its due time');
  await page.getByRole('link', { name: 'Upcoming' }).click();
  await groupOf('Today · Wed, March 11').getByText('Call bank').waitFor();
  await page.getByRole('link', { name: 'Today' }).click();

  // Tick: it moves to "Done today" with an Undo notice; Undo brings it back.
  await page.getByRole('checkbox', { name: 'Complete Call bank' }).click();
  await page.getByText('Task completed').waitFor();
  await groupOf('Done today1').getByText('Call bank').waitFor();
  await page.getByRole('button', { name: 'Undo' }).click();
  await groupOf('Today1').getByText('Call bank').waitFor();
  check(
    (await page.getByRole('checkbox', { name: 'Complete Call bank' }).getAttribute('aria-checked')) === 'false',
    'undo left the task ticked',
  );

  // Edit it in the detail panel.
  await main.getByText('Call bank').click();
  const title = panel.getByRole('textbox', { name: 'Title' });
  await title.fill('Call the bank');
  await panel.getByRole('button', { name: 'Save' }).click();
  await groupOf('Today1').getByText('Call the bank').waitFor();
  check((await panel.count()) === 0, 'the panel stayed open after saving');

  // Dragged from the list onto the timetable at 14:00, it gets a one-hour block there and leaves the list.
  const row = groupOf('Today1').locator('.item-row', { hasText: 'Call the bank' });
  const column = page.locator('.time-grid-column[data-drop-date="2026-03-11"]');
  const from = await row.boundingBox();
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 60, from.y + from.height / 2 + 10, { steps: 4 });
  const to = await column.boundingBox();
  await page.mouse.move(to.x + to.width / 2, to.y + 14 * 56 + 5, { steps: 8 });
  await page.locator('.task-drag-ghost', { hasText: 'Call the bank' }).waitFor();
  await page.mouse.up();
  await page.locator('.grid-block', { hasText: 'Call the bank' }).waitFor();
  await main.locator('.today-list').getByText('Call the bank').waitFor({ state: 'detached' });
  const scheduled = await page.evaluate(async () =>
    globalThis.__quilloryTestDatabase.query("SELECT sched_start_at, sched_end_at, sched_tz FROM tasks WHERE title = 'Call the bank'"),
  );
  const at14 = Date.parse('2026-03-11T14:00:00+01:00');
  check(
    JSON.stringify(scheduled) === JSON.stringify([{ sched_start_at: at14, sched_end_at: at14 + 3600000, sched_tz: 'Europe/Berlin' }]),
    `the dropped task's block: ${JSON.stringify(scheduled)}`,
  );

  // A repeating event by quick add, then one of its occurrences edited with "This event".
  await page.keyboard.press('c');
  await quickAdd.fill('Standup every weekday 9am');
  await page.locator('.quick-add-preview', { hasText: 'Standup  ·  Event · Mar 11 · 9 AM – 10 AM · Repeats' }).waitFor();
  await quickAdd.press('Enter');
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'lists-detail-event-light.png') });
  await panel.getByRole('button', { name: 'Close' }).click();
  await page.getByRole('link', { name: 'Upcoming' }).click();
  const standup = groupOf('Today · Wed, March 11').locator('.item-row', { hasText: 'Standup' });
  await standup.waitFor();
  check((await standup.locator('.item-row-time').textContent()) === '9 AM', 'the event row does not show its time');
  check((await standup.locator('.item-row-repeat').count()) === 1, 'the event row does not show the repeat icon');
  await standup.click();
  await title.fill('Standup (short)');
  await panel.getByRole('textbox', { name: 'Title' }).press('Enter');
  const scope = page.getByRole('dialog', { name: 'Edit repeating event' });
  await scope.waitFor();
  check(await scope.getByRole('radio', { name: 'This event' }).isChecked(), 'the scope question does not start at "This event"');
  await page.screenshot({ path: path.join(artifacts, 'lists-scope-light.png') });
  await scope.getByRole('button', { name: 'Save' }).click();
  await groupOf('Today · Wed, March 11').getByText('Standup (short)').waitFor();
  const events = await page.evaluate(async () =>
    globalThis.__quilloryTestDatabase.query(
      'SELECT title, rrule, recurrence_id, deleted_at FROM events ORDER BY created_at, recurrence_id IS NOT NULL',
    ),
  );
  check(
    JSON.stringify(events) ===
      JSON.stringify([
        { title: 'Standup', rrule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', recurrence_id: null, deleted_at: null },
        { title: 'Standup (short)', rrule: null, recurrence_id: '2026-03-11T08:00:00Z', deleted_at: null },
      ]),
    `events after editing one occurrence: ${JSON.stringify(events)}`,
  );

  // An area made from the sidebar; its page adds a task to it, and quick add files an event under it by name.
  await page.getByRole('button', { name: 'New area' }).click();
  await page.getByRole('textbox', { name: 'Area name' }).fill('Health');
  await page.getByRole('button', { name: 'Create area' }).click();
  await page.getByRole('link', { name: 'Health' }).click();
  await page.getByRole('heading', { level: 1, name: 'Health' }).waitFor();
  await page.getByRole('textbox', { name: 'Add a task' }).fill('Book a checkup friday');
  await page.getByRole('textbox', { name: 'Add a task' }).press('Enter');
  await groupOf('Tasks1').getByText('Book a checkup').waitFor();
  await page.getByRole('heading', { level: 1, name: 'Health' }).click();
  await page.keyboard.press('c');
  await quickAdd.fill('Dentist next monday 3pm #health');
  await page.locator('.quick-add-preview', { hasText: 'Dentist  ·  Event · Mar 16 · 3 PM – 4 PM · #health' }).waitFor();
  await quickAdd.press('Enter');
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await panel.getByRole('button', { name: 'Close' }).click();
  await groupOf('Upcoming events1').getByText('Dentist').waitFor();

  // Screenshots of the pages, light and dark.
  await page.getByRole('link', { name: 'Tasks' }).click();
  // The area's page has a task field of the same name: typed before the
  // Tasks page replaced it, the text would go to the page being left.
  await page.getByRole('heading', { level: 1, name: 'Tasks' }).waitFor();
  await page.getByRole('textbox', { name: 'Add a task' }).fill('Pay rent friday');
  await page.getByRole('textbox', { name: 'Add a task' }).press('Enter');
  await main.getByText('Pay rent').waitFor();
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [link, name] of [
      ['Today', 'today'],
      ['Upcoming', 'upcoming'],
      ['Tasks', 'tasks'],
      ['Health', 'area'],
    ]) {
      await page.getByRole('link', { name: link }).click();
      await page.getByRole('heading', { level: 1, name: new RegExp(`^${link}`) }).waitFor();
      await main.locator('.item-row, .grid-block').first().waitFor();
      await page.screenshot({ path: path.join(artifacts, `lists-${name}-${scheme}.png`) });
    }
  }
  await page.getByRole('link', { name: 'Tasks' }).click();
  await main.getByText('Pay rent').click();
  await panel.getByRole('heading', { name: 'Task' }).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'lists-detail-task-dark.png') });
  await page.getByRole('link', { name: 'Upcoming' }).click();
  await main.getByText('Standup (short)').click();
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'lists-detail-event-dark.png') });
  await panel.getByRole('button', { name: 'Close' }).click();
  await page.keyboard.press('c');
  await quickAdd.fill('Yoga every tuesday 7am #health');
  await page.locator('.quick-add-preview', { hasText: 'Yoga  ·  Event · Mar 17 · 7 AM – 8 AM · Repeats · #health' }).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'lists-quick-add-dark.png') });
  await quickAdd.press('Escape');
  await quickAdd.waitFor({ state: 'detached' });

  check(pageErrors.length === 0, `page errors: ${pageErrors.join(' | ')}`);
  console.log('planner in the browser: ok');
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
