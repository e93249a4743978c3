// The calendar, notes list, trash and export in Debian's Chromium against the
// local service (started by tests/e2e/calendar-browser.sh with test token
// minting on), with the clock fixed at Wednesday 2026-03-11 14:20 and the
// zone fixed to Europe/Berlin. A device in Node shares the account: it makes
// the starting data and checks through the service what the browser saved.
//
// On the week view the user draws an event, moves it to another day and
// stretches it, moves one occurrence of a repeating event (answering the
// scope question, and cancelling it once); switches day, week and month; drags
// a task from the Today list onto its timetable; trashes a note and restores
// it; requests a server export and downloads it; saves the local backup. A day
// with two dozen due tasks keeps the hours of its week and day in sight.
// Screenshots of the week and month views (light and dark) go to artifacts/.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { launchChromium } from '../support/chromium.mjs';
import { eventFromRow, eventToRow, newEvent, newTask, taskFromRow, taskToRow, type Event, type Task } from '../../app/data/records';
import { toEpochMs } from '../../app/time/time';
import type { TestWindow } from '../integration/support/device';
import { startAccountDevice } from './device.mts';
import { check, waitFor } from '../support/checks.mts';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const email = `calendar-${Date.now()}@example.com`;
const zone = 'Europe/Berlin';
const artifacts = path.resolve('artifacts');
mkdirSync(artifacts, { recursive: true });
const cleanups: (() => Promise<void> | void)[] = [];
let shownPage: Page | undefined;
const now = toEpochMs('2026-03-11', '14:20', zone);
const at = (date: string, time: string) => toEpochMs(date, time, zone);
const hourPx = 56;

async function startDevice(): Promise<TestWindow> {
  // The device keeps the browser's fixed clock: a change stamped further
  // ahead than a day of the receiver's clock is refused as drift.
  const device = await startAccountDevice({ origin: origin!, email, deviceId: 'node-device', now: () => now });
  cleanups.push(device.stop);
  return device.window;
}

async function openBrowser(): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const profile = mkdtempSync(path.join(tmpdir(), 'quillory-calendar-'));
  const context = await launchChromium(profile, {
    viewport: { width: 1280, height: 860 },
    timezoneId: zone,
    locale: 'en-GB',
    acceptDownloads: true,
  });
  cleanups.push(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  await context.clock.setFixedTime(now);
  const page = context.pages()[0] ?? (await context.newPage());
  shownPage = page;
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return { context, page, errors };
}

/** Moves within the app without reloading it, as a sidebar link does; waits for where it lands. */
async function go(page: Page, address: string, landsOn = address): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, address);
  await waitFor(`the address is ${landsOn}`, async () => new URL(page.url()).pathname === landsOn);
}

const block = (page: Page, name: string): Locator => page.locator(`.grid-block[aria-label^="${name},"]`);
const column = (page: Page, date: string): Locator => page.locator(`.time-grid-column[data-drop-date="${date}"]`);

/** The point of a column at a minute of the day. */
async function columnPoint(page: Page, date: string, minute: number): Promise<{ x: number; y: number }> {
  const box = await column(page, date).boundingBox();
  check(box, `no column for ${date}`);
  return { x: box.x + box.width / 2, y: box.y + (minute * hourPx) / 60 };
}

async function dragBy(page: Page, target: Locator, to: { x: number; y: number }, from?: { x: number; y: number }): Promise<void> {
  // The last gesture's block is back to the item it shows once its save has come through.
  await waitFor('no block is held by a gesture', async () => (await page.locator('.grid-block-dragging').count()) === 0);
  await target.waitFor();
  const box = await target.boundingBox();
  check(box, 'nothing to drag');
  const start = from ?? { x: box.x + box.width / 2, y: box.y + 8 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  // Several steps, as a hand does: the grid only follows after 4 px.
  for (let i = 1; i <= 5; i += 1) await page.mouse.move(start.x + ((to.x - start.x) * i) / 5, start.y + ((to.y - start.y) * i) / 5);
  await page.mouse.up();
}

async function scrollToHour(page: Page, hour: number): Promise<void> {
  await page.locator('.time-grid-scroll').evaluate((element, top) => {
    element.scrollTop = top;
  }, hour * hourPx);
}

async function rowsOf(window: TestWindow, table: 'events' | 'tasks'): Promise<(Event | Task)[]> {
  const rows = await window.db.query(`SELECT * FROM ${table}`, []);
  return rows.flatMap((row) => {
    const record = table === 'events' ? eventFromRow(row) : taskFromRow(row);
    return record ? [record] : [];
  });
}

async function shoot(page: Page, name: string): Promise<void> {
  for (const scheme of ['light', 'dark'] as const) {
    await page.evaluate((theme) => document.documentElement.setAttribute('data-theme', theme), scheme);
    await page.screenshot({ path: path.join(artifacts, `${name}-chromium-${scheme}.png`) });
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
}

// An 800 x 600 window: a day of fourteen items shows in its month cell how
// many more there are, inside the cell, and that line opens the day; two
// overlapping events of that day, narrow in the week, break their titles
// between words and their times between start and end.
async function smallWindow(page: Page, device: TestWindow): Promise<void> {
  const day = '2026-03-26';
  const writes = [
    ...['Write the blog post', 'Plan the quarterly budget'].map((title) => ({
      table: 'events',
      row: eventToRow(newEvent({ title, timing: { kind: 'timed', start: at(day, '11:30'), end: at(day, '13:00'), timeZone: zone }, now })),
    })),
    ...Array.from({ length: 12 }, (_, n) => ({
      table: 'tasks',
      row: taskToRow(newTask({ title: `Errand ${n + 1}`, due: { kind: 'date', date: day }, now })),
    })),
  ];
  await device.engine.write(writes as never);
  await page.setViewportSize({ width: 800, height: 600 });
  const cell = page.locator('.month-cell').filter({ has: page.getByRole('button', { name: 'Thu, March 26' }) });
  const more = cell.locator('.month-more');
  await waitFor('the cell of March 26 counts what it does not show', async () => /^\d+ more$/.test((await more.textContent()) ?? ''));
  const [chips, count] = [await cell.locator('.month-chip').count(), Number((await more.textContent())!.split(' ')[0])];
  check(chips + count === 14, `March 26 shows ${chips} chips and "${count} more" for 14 items`);
  const [cellBox, moreBox] = [(await cell.boundingBox())!, (await more.boundingBox())!];
  check(
    moreBox.y >= cellBox.y && moreBox.y + moreBox.height <= cellBox.y + cellBox.height,
    `"${count} more" lies outside its cell: ${JSON.stringify({ cellBox, moreBox })}`,
  );
  const onTop = await more.evaluate((element) => {
    const box = element.getBoundingClientRect();
    return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === element;
  });
  check(onTop, `"${count} more" is hidden at 800 x 600`);
  await shoot(page, 'calendar-month-800');
  await more.click();
  await page.getByRole('heading', { name: 'Thu, March 26' }).waitFor();
  check(new URL(page.url()).pathname === `/calendar/day/${day}`, '"N more" did not open its day');

  await go(page, `/calendar/week/${day}`);
  await block(page, 'Write the blog post').waitFor();
  await scrollToHour(page, 10);
  // Per block: the words of its title and of its time that a line break cuts in two, and whether its time is cut short.
  // (No named functions inside: the page has no helper for the names the test runner gives them.)
  const texts = await page.locator('.grid-block').evaluateAll((blocks) =>
    blocks.map((b) => {
      const parts = [b.querySelector('.grid-block-title')!, b.querySelector('.grid-block-time')!];
      const cut = parts.flatMap((part) => {
        const node = part.firstChild!;
        return [...(node.textContent ?? '').matchAll(/\S+/g)]
          .filter((word) => {
            const range = document.createRange();
            range.setStart(node, word.index);
            range.setEnd(node, word.index + word[0].length);
            return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size > 1;
          })
          .map((word) => word[0]);
      });
      return { title: parts[0]!.textContent, cut, isTimeCut: parts[1]!.scrollWidth > parts[1]!.clientWidth };
    }),
  );
  check(
    texts.some((t) => t.title === 'Write the blog post') && texts.every((t) => t.cut.length === 0 && !t.isTimeCut),
    `at 800 px a week block breaks inside a word or cuts its time: ${JSON.stringify(texts)}`,
  );
  await shoot(page, 'calendar-week-800');
  await page.setViewportSize({ width: 1280, height: 860 });
  await go(page, '/calendar/month/2026-03-11');
}

// A day with more all-day items than the all-day row shows at once: in the
// week and the day view, at 800, 1280 and 1920 px, the hours below keep most
// of the grid, the row scrolls on its own to its last chip, and the day
// columns of the head, the all-day row and the hours line up.
const busyDay = '2026-03-19';
const chores = Array.from({ length: 24 }, (_, n) => `Chore ${n + 1}`);

async function manyAllDayItems(page: Page, device: TestWindow): Promise<void> {
  await device.engine.write([
    {
      table: 'events',
      row: eventToRow(
        newEvent({
          title: 'Dentist',
          timing: { kind: 'timed', start: at(busyDay, '09:00'), end: at(busyDay, '10:00'), timeZone: zone },
          now,
        }),
      ),
    },
    ...chores.map((title) => ({ table: 'tasks', row: taskToRow(newTask({ title, due: { kind: 'date', date: busyDay }, now })) })),
  ] as never);
  const sizes = [
    { width: 800, height: 600 },
    { width: 1280, height: 800 },
    { width: 1920, height: 1080 },
  ];
  for (const view of ['week', 'day'] as const) {
    for (const size of sizes) {
      await page.setViewportSize(size);
      await go(page, `/calendar/${view}/${busyDay}`);
      const row = page.locator('.time-grid-allday');
      const last = row.locator('.grid-chip', { hasText: /^Chore 24$/ });
      await last.waitFor();
      const where = `${view} view at ${size.width} x ${size.height}`;

      const heights = await page.locator('.time-grid').evaluate((grid) => ({
        grid: grid.getBoundingClientRect().height,
        hours: grid.querySelector('.time-grid-scroll')!.getBoundingClientRect().height,
      }));
      check(heights.hours >= heights.grid / 2, `${where}: the hours take ${heights.hours} of ${heights.grid} px`);

      // Per part, the left edge of its first day and the right edge of its last.
      const edges = await page.locator('.time-grid').evaluate((grid) =>
        ['.time-grid-day', '.time-grid-allday-cell', '.time-grid-column'].map((selector) => {
          const days = grid.querySelectorAll(selector);
          return [days[0]!.getBoundingClientRect().left, days[days.length - 1]!.getBoundingClientRect().right];
        }),
      );
      check(
        edges.every(([left, right]) => Math.abs(left! - edges[0]![0]!) < 1 && Math.abs(right! - edges[0]![1]!) < 1),
        `${where}: the day columns do not line up (head, all-day row, hours): ${JSON.stringify(edges)}`,
      );

      // The wheel over the row brings its last chip into sight, whole and on top.
      const rowBox = (await row.boundingBox())!;
      await page.mouse.move(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
      await page.mouse.wheel(0, 2000);
      await waitFor(`${where}: the last chip is scrolled into the all-day row`, async () =>
        last.evaluate((chip) => {
          const box = chip.getBoundingClientRect();
          const shown = chip.closest('.time-grid-allday')!.getBoundingClientRect();
          const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return box.top >= shown.top && box.bottom <= shown.bottom && top !== null && chip.contains(top);
        }),
      );
      await row.evaluate((element) => {
        element.scrollTop = 0;
      });
      await shoot(page, `calendar-${view}-many-allday-${size.width}`);
      // The same view with two all-day chips.
      await go(page, `/calendar/${view}/2026-03-13`);
      await page.locator('.grid-chip', { hasText: 'Pay rent' }).waitFor();
      await shoot(page, `calendar-${view}-few-allday-${size.width}`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 860 });
  await go(page, '/calendar/month/2026-03-11');
}

async function run(): Promise<void> {
  const device = await startDevice();
  const created = now - 86_400_000;
  const area = {
    id: '0190f5a4-0000-7000-8000-00000000a101',
    created_at: created,
    updated_at: created,
    name: 'Work',
    color: 'green',
    sort_key: '1',
  };
  const standup = newEvent({
    title: 'Team sync',
    areaId: area.id,
    timing: { kind: 'timed', start: at('2026-03-02', '10:00'), end: at('2026-03-02', '11:00'), timeZone: zone },
    recurrence: 'FREQ=WEEKLY;BYDAY=MO,WE',
    now: created,
  });
  const lunch = newEvent({
    title: 'Lunch',
    timing: { kind: 'timed', start: at('2026-03-11', '12:00'), end: at('2026-03-11', '13:00'), timeZone: zone },
    now: created,
  });
  const report = newTask({ title: 'Write report', due: { kind: 'date', date: '2026-03-11' }, now: created });
  const rent = newTask({ title: 'Pay rent', due: { kind: 'date', date: '2026-03-13' }, now: created });
  await device.engine.write([
    { table: 'areas', row: area },
    { table: 'events', row: eventToRow(standup) },
    { table: 'events', row: eventToRow(lunch) },
    { table: 'tasks', row: taskToRow(report) },
    { table: 'tasks', row: taskToRow(rent) },
  ] as never);

  const { page, errors } = await openBrowser();

  // ---------------------------------------------------------------- week view
  await go(page, '/calendar/', '/calendar/week/2026-03-11');
  await page.getByRole('heading', { name: 'Mar 9 – Mar 15' }).waitFor();
  await block(page, 'Team sync').first().waitFor();
  check((await block(page, 'Team sync').count()) === 2, 'the weekly event does not show twice');
  check((await page.locator('.grid-chip', { hasText: 'Pay rent' }).count()) === 1, 'the due task is not an all-day chip');
  await shoot(page, 'calendar-week');

  // Draw an event on Thursday from 09:05 to 09:50: it becomes 09:00–09:45.
  await scrollToHour(page, 8);
  await dragBy(
    page,
    column(page, '2026-03-12'),
    await columnPoint(page, '2026-03-12', 9 * 60 + 50),
    await columnPoint(page, '2026-03-12', 9 * 60 + 5),
  );
  await block(page, 'New event').waitFor();
  check((await block(page, 'New event').getAttribute('aria-label')) === 'New event, 9 AM – 9:45 AM', 'the drawn event has the wrong time');
  await page.getByRole('complementary', { name: 'Details' }).waitFor();

  // Move it to Friday, an hour later; then stretch its end by half an hour.
  const drawn = block(page, 'New event');
  const drawnBox = (await drawn.boundingBox())!;
  const friday = await columnPoint(page, '2026-03-13', 10 * 60);
  await dragBy(page, drawn, { x: friday.x, y: drawnBox.y + 8 + hourPx });
  await waitFor(
    'the event moves to Friday',
    async () => (await column(page, '2026-03-13').locator('.grid-block[aria-label="New event, 10 AM – 10:45 AM"]').count()) === 1,
  );
  await waitFor('the moved event is saved', async () => (await page.locator('.grid-block-dragging').count()) === 0);
  // The details showed the event where it was drawn: they close once it has moved.
  await waitFor(
    'the details of the moved event close',
    async () => (await page.getByRole('complementary', { name: 'Details' }).count()) === 0,
  );
  // The block's bottom 6 px stretch it.
  const stretched = block(page, 'New event');
  const stretchedBox = (await stretched.boundingBox())!;
  const edge = { x: stretchedBox.x + 10, y: stretchedBox.y + stretchedBox.height - 3 };
  await dragBy(page, stretched, { x: edge.x, y: edge.y + hourPx / 2 }, edge);
  await waitFor(
    'the event is stretched',
    async () => (await block(page, 'New event').getAttribute('aria-label')) === 'New event, 10 AM – 11:15 AM',
  );
  await waitFor('the device sees the event as moved and stretched', async () => {
    const event = (await rowsOf(device, 'events')).find((e) => e.title === 'New event') as Event | undefined;
    return (
      event?.timing.kind === 'timed' && event.timing.start === at('2026-03-13', '10:00') && event.timing.end === at('2026-03-13', '11:15')
    );
  });

  // One occurrence of the repeating event: cancel once (it springs back), then "This event".
  const wednesday = column(page, '2026-03-11').locator('.grid-block[aria-label^="Team sync,"]');
  const wednesdayBox = (await wednesday.boundingBox())!;
  await dragBy(page, wednesday, { x: wednesdayBox.x + 20, y: wednesdayBox.y + 8 + 2 * hourPx });
  const dialog = page.getByRole('dialog', { name: 'Edit repeating event' });
  await dialog.waitFor();
  check(
    (await wednesday.getAttribute('aria-label')) === 'Team sync, 12 PM – 1 PM',
    'the block did not stay where it was dropped while asked',
  );
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await waitFor('the block springs back', async () => (await wednesday.getAttribute('aria-label')) === 'Team sync, 10 AM – 11 AM');
  await dragBy(page, wednesday, { x: wednesdayBox.x + 20, y: wednesdayBox.y + 8 + 2 * hourPx });
  await dialog.waitFor();
  check(await dialog.getByRole('radio', { name: 'This event' }).isChecked(), '"This event" is not chosen first');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await waitFor('the occurrence moves', async () => (await wednesday.getAttribute('aria-label')) === 'Team sync, 12 PM – 1 PM');
  check(
    (await column(page, '2026-03-09').locator('.grid-block').first().getAttribute('aria-label')) === 'Team sync, 10 AM – 11 AM',
    'another occurrence moved too',
  );
  await waitFor('the device sees one exception row at 12:00', async () => {
    const rows = (await rowsOf(device, 'events')) as Event[];
    const exception = rows.find((e) => e.seriesId === standup.id);
    return exception?.timing.kind === 'timed' && exception.timing.start === at('2026-03-11', '12:00');
  });

  // ---------------------------------------------------------------- views
  await page.getByRole('radiogroup', { name: 'View' }).getByRole('radio', { name: 'Day' }).click();
  await page.getByRole('heading', { name: 'Wed, March 11' }).waitFor();
  check(new URL(page.url()).pathname === '/calendar/day/2026-03-11', 'the day view has the wrong address');
  await shoot(page, 'calendar-day');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('heading', { name: 'Thu, March 12' }).waitFor();
  await page.getByRole('radio', { name: 'Month' }).click();
  await page.getByRole('heading', { name: 'March 2026' }).waitFor();
  await page.keyboard.press('Escape');
  await waitFor('the detail panel closes', async () => (await page.getByRole('complementary', { name: 'Details' }).count()) === 0);
  check((await page.locator('.month-cell').count()) === 42, 'the month grid has not six weeks');
  check((await page.locator('.month-cell-outside').first().textContent())?.startsWith('23'), 'the month grid does not start on Feb 23');
  await shoot(page, 'calendar-month');
  await smallWindow(page, device);
  await manyAllDayItems(page, device);
  await page.getByRole('button', { name: 'Fri, March 13' }).click();
  await page.getByRole('heading', { name: 'Fri, March 13' }).waitFor();
  check(new URL(page.url()).pathname === '/calendar/day/2026-03-13', 'picking a day did not open its day view');
  check((await page.getByRole('complementary', { name: 'Details' }).count()) === 0, 'picking a day kept the selection');
  // An address naming no real day shows the week of today.
  await go(page, '/calendar/week/2026-02-31', '/calendar/week/2026-03-11');

  // ---------------------------------------------------------------- Today: a task dropped on the timetable
  await go(page, '/today');
  const row = page.locator('.item-row', { hasText: 'Write report' });
  await row.waitFor();
  await dragBy(page, row.locator('.item-row-title'), await columnPoint(page, '2026-03-11', 15 * 60 + 5));
  const scheduled = block(page, 'Write report');
  await scheduled.waitFor();
  check((await scheduled.getAttribute('aria-label')) === 'Write report, 3 PM – 4 PM', 'the dropped task has the wrong block');
  await waitFor('the row leaves the list', async () => (await row.count()) === 0);
  await waitFor('the device sees the time block', async () => {
    const task = (await rowsOf(device, 'tasks')).find((t) => t.title === 'Write report') as Task | undefined;
    return task?.schedule?.start === at('2026-03-11', '15:00') && task.schedule.end === at('2026-03-11', '16:00');
  });
  // Ticking the block's box completes the task and opens nothing.
  await scheduled.getByRole('checkbox', { name: 'Complete Write report' }).click();
  await page.getByText('Task completed').waitFor();
  await waitFor('the block shows the task done', async () => (await scheduled.getAttribute('class'))?.includes('grid-block-done') === true);
  check((await page.getByRole('complementary', { name: 'Details' }).count()) === 0, 'ticking the block opened the task');
  await shoot(page, 'today');

  // ---------------------------------------------------------------- notes and trash
  await go(page, '/notes');
  // The header's button (the empty list offers one too).
  await page.getByRole('button', { name: 'New note' }).first().click();
  await waitFor('the new note opens', async () => /^\/notes\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname));
  await page.getByLabel('Note title').fill('Groceries');
  const notesRow = page.locator('.notes-row', { hasText: 'Groceries' });
  await notesRow.waitFor();
  check(await notesRow.evaluate((row) => row.classList.contains('notes-row-active')), 'the open note is not marked in the list');
  await shoot(page, 'notes');
  await page.getByRole('button', { name: 'Move note to Trash' }).click();
  await waitFor('the note leaves the list', async () => (await notesRow.count()) === 0);
  await go(page, '/trash');
  const trashRow = page.locator('.item-row', { hasText: 'Groceries' });
  await trashRow.waitFor();
  check((await trashRow.locator('.trash-kind').textContent()) === 'Note', 'the trashed note is not listed as a note');
  check((await trashRow.locator('.item-row-meta').textContent()) === '30 days left', 'the trashed note has the wrong days left');
  await shoot(page, 'trash');
  await trashRow.getByRole('button', { name: 'Restore' }).click();
  await page.getByText('Trash is empty.').waitFor();
  await go(page, '/notes');
  await notesRow.waitFor();

  // The first-run page, and leaving it.
  await go(page, '/onboarding');
  await page.getByRole('heading', { name: 'Create your first area' }).waitFor();
  await shoot(page, 'onboarding');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await waitFor('skipping goes to Today', async () => new URL(page.url()).pathname === '/today');
  check((await page.evaluate(() => localStorage.getItem('quillory.onboarded'))) === '1', 'skipping does not mark the user onboarded');

  // ---------------------------------------------------------------- settings
  await go(page, '/settings/desktop', '/settings/appearance');
  check(
    (await page.getByRole('radiogroup', { name: 'Settings section' }).getByRole('radio').allTextContents()).join() ===
      'Appearance,Account,Export,Devices',
    'the browser offers other settings tabs',
  );
  await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Dark' }).click();
  check((await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === 'dark', 'choosing Dark does not apply it');
  await page.screenshot({ path: path.join(artifacts, 'settings-appearance-chromium-dark.png') });
  await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'System' }).click();
  check((await page.evaluate(() => document.documentElement.hasAttribute('data-theme'))) === false, 'choosing System keeps a theme');
  await page.getByRole('radiogroup', { name: 'Settings section' }).getByRole('radio', { name: 'Account' }).click();
  await page.getByText(email).waitFor();
  await shoot(page, 'settings-account');
  await page.getByRole('radiogroup', { name: 'Settings section' }).getByRole('radio', { name: 'Devices' }).click();
  await page.locator('.devices-list').waitFor();
  check(new URL(page.url()).pathname === '/settings/devices', 'choosing a tab does not change the address');
  await shoot(page, 'settings-devices');

  // ---------------------------------------------------------------- exports
  await go(page, '/settings/export');
  const request = page.getByRole('button', { name: 'Request export' });
  await request.click();
  const preparing = page.getByRole('button', { name: 'Preparing…' });
  await preparing.waitFor();
  check(await preparing.isDisabled(), '"Request export" is not off while an export is pending');
  const downloadButton = page.getByRole('button', { name: 'Download' });
  await downloadButton.waitFor();
  check(await request.isEnabled(), '"Request export" stays off after the export is ready');
  const [zip] = await Promise.all([page.waitForEvent('download'), downloadButton.click()]);
  check(zip.suggestedFilename() === 'quillory-export.zip', `the export is named ${zip.suggestedFilename()}`);
  const zipBytes = readFileSync((await zip.path())!);
  check(zipBytes.subarray(0, 2).toString() === 'PK', 'the downloaded export is not a ZIP archive');

  // The local backup: the note restored above has no body on this device
  // (nothing was typed into it), so the user is told so.
  const [backup] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export local data' }).click()]);
  check(backup.suggestedFilename() === 'quillory-local-export.json', `the backup is named ${backup.suggestedFilename()}`);
  const record = JSON.parse(readFileSync((await backup.path())!, 'utf8'));
  check(record.schemaVersion === 1 && record.exportedAt === now, 'the backup has the wrong header');
  const titles = (list: { title: string }[]) => list.map((item) => item.title).sort();
  check(
    JSON.stringify(titles(record.events)) ===
      JSON.stringify(['Dentist', 'Lunch', 'New event', 'Plan the quarterly budget', 'Team sync', 'Team sync', 'Write the blog post']),
    `the backup's events: ${titles(record.events)}`,
  );
  check(
    JSON.stringify(titles(record.tasks)) ===
      JSON.stringify([...Array.from({ length: 12 }, (_, n) => `Errand ${n + 1}`), ...chores, 'Pay rent', 'Write report'].sort()),
    `the backup's tasks: ${titles(record.tasks)}`,
  );
  check(record.tasks.find((t: { title: string }) => t.title === 'Write report').completedAt === now, 'the backup misses the completion');
  check(record.areas.length === 1 && record.notes.length === 1, 'the backup misses areas or notes');
  check(record.notes[0].bodyNotOnThisDevice === true, 'a note without a stored body is not marked');
  await page.getByText('1 note has no text on this device and was exported without it.').waitFor();
  await shoot(page, 'settings-export');

  check(errors.length === 0, `page errors: ${errors.join('; ')}`);
}

try {
  await run();
  console.log('calendar-browser: ok');
} catch (failure) {
  // What the page showed when it failed, for whoever reads the log.
  await shownPage?.screenshot({ path: path.join(artifacts, 'calendar-browser-failure.png') }).catch(() => {});
  throw failure;
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
