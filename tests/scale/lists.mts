// Long lists in the browser build, in Debian's Chromium, on a fifth of the
// scale fixture's year (2,000 tasks, 600 open) written by a second synced
// device: the Tasks page draws only a window over its rows and loads only the
// rows near it, and still the
// "Done" view lists the right rows, Tab and the arrow keys reach rows far out
// of view, and another device's change to a row out of view is there when it
// comes into view. Upcoming, which also loads only the tasks near the part
// on screen, lists every task from today on and its keys reach its end.
// Run by tests/e2e/scale-lists-browser.sh (SERVICE_ORIGIN).
import type { Page } from 'playwright-core';
import { yearOfData } from './fixture';
import { openSyncedDevice, writeThroughDevice } from './device';
import { countsOf, openPage, openScaleBrowser, revealRow, signInAndCatchUp } from './browser-steps.mts';
import { scaled } from '../support/wait';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set: run tests/e2e/scale-lists-browser.sh');

function check(condition: unknown, message: string): void {
  if (!condition) throw new Error(message);
}

const email = `lists-${Date.now()}@example.com`;
const writes = yearOfData(0.2);
const openCount = 600;
const laptop = await openSyncedDevice(origin, email, 'lists-laptop');
await writeThroughDevice(laptop, writes);
const browser = await openScaleBrowser();
const { page } = browser;

const stored = (sql: string) =>
  page.evaluate(
    async (text) =>
      (
        globalThis as unknown as { __quilloryTestDatabase: { query(s: string): Promise<Record<string, unknown>[]> } }
      ).__quilloryTestDatabase.query(text),
    sql,
  );

/** The focused element's row: its title, its place in its group and whether it is inside the visible part of the page. */
const focusedRow = (p: Page) =>
  p.evaluate(() => {
    const item = document.activeElement?.closest('[role="listitem"]');
    const scroller = document.querySelector('main .page-scroll');
    if (!item || !scroller) return undefined;
    const box = item.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    return {
      title: item.querySelector('.item-row-title')?.textContent ?? '',
      position: Number(item.getAttribute('aria-posinset')),
      size: Number(item.getAttribute('aria-setsize')),
      inView: box.top >= view.top - 1 && box.bottom <= view.bottom + 1,
    };
  });

/** The focused row once it has come into view (the list scrolls over the next frames), or as it stands after 5 s. */
async function focusedRowInView(p: Page) {
  let row = await focusedRow(p);
  for (let i = 0; i < 50 && !row?.inView; i++) {
    await p.waitForTimeout(100);
    row = await focusedRow(p);
  }
  return row;
}

/**
 * Scrolls the page's list (in `scrollerSelector`) from top to bottom, waiting
 * at each step for the rows in sight to be drawn and loaded: the size of each
 * group passed and every row once, by its group and place.
 */
const scrollThroughList = (p: Page, scrollerSelector = 'main .page-scroll') =>
  p.evaluate(
    async ({ loadMs, scrollerSelector }) => {
      const scroller = document.querySelector(scrollerSelector)!;
      const groups: Record<string, number> = {};
      const rows = new Map<string, { group: string; title: string; isDone: boolean }>();
      scroller.scrollTop = 0;
      for (;;) {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        // The lists draw the rows of a new place some frames after a scroll
        // on a busy machine, and rows come in empty and fill once loaded: look
        // when the part of the lists in sight is covered by drawn rows and
        // every row in sight has loaded.
        const view = scroller.getBoundingClientRect();
        const loadingInSight = () =>
          [...document.querySelectorAll('main [data-loading]')].some((row) => {
            const box = row.getBoundingClientRect();
            return box.bottom > view.top && box.top < view.bottom;
          });
        const rowsCoverSight = () => {
          const drawn = [...document.querySelectorAll('main [data-index]')];
          const lists = drawn[0]?.closest('section')?.parentElement;
          if (!lists) return false;
          const box = lists.getBoundingClientRect();
          const top = Math.max(box.top, view.top);
          const bottom = Math.min(box.bottom, view.bottom);
          if (bottom <= top) return true;
          const boxes = drawn.map((element) => element.getBoundingClientRect());
          return Math.min(...boxes.map((b) => b.top)) <= top + 1 && Math.max(...boxes.map((b) => b.bottom)) >= bottom - 1;
        };
        const deadline = performance.now() + loadMs;
        while (loadingInSight() || !rowsCoverSight()) {
          if (performance.now() > deadline)
            throw new Error(`rows in sight at ${scroller.scrollTop} px still missing or loading after ${loadMs} ms`);
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
        for (const list of document.querySelectorAll('main [role="list"]')) {
          for (const item of list.querySelectorAll('[role="listitem"]:not([data-loading])')) {
            groups[list.getAttribute('aria-label') ?? ''] = Number(item.getAttribute('aria-setsize'));
            rows.set(`${list.getAttribute('aria-label')}#${item.getAttribute('aria-posinset')}`, {
              group: list.getAttribute('aria-label') ?? '',
              title: item.querySelector('.item-row-title')?.textContent ?? '',
              isDone: item.querySelector('.item-row-done') !== null,
            });
          }
        }
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
        scroller.scrollTop += 500;
      }
      scroller.scrollTop = 0;
      return { groups, rows: [...rows.values()] };
    },
    { loadMs: scaled(30_000), scrollerSelector },
  );

try {
  await signInAndCatchUp(page, origin, email, countsOf(writes));
  await openPage(page, 'Tasks');
  const main = page.getByRole('main');
  const listed = main.locator('[role="list"]');
  await listed.first().locator('[role="listitem"]').first().waitFor();
  const drawn = await main.locator('[role="listitem"]').count();
  check(drawn < openCount, `the open view drew ${drawn} of ${openCount} rows`);
  console.log(`ok   the open view draws ${drawn} of its ${openCount} rows`);

  // Done: one group per area with every done task of it, and no open task.
  await page.getByRole('radio', { name: 'Done' }).click();
  await main.locator('[role="listitem"] .item-row-done').first().waitFor();
  const perArea = await stored(
    'SELECT a.name AS area, count(*) AS n FROM tasks t LEFT JOIN areas a ON a.id = t.area_id WHERE t.done_at IS NOT NULL AND t.deleted_at IS NULL GROUP BY a.name ORDER BY a.name',
  );
  const expected = Object.fromEntries(perArea.map((r) => [String(r.area ?? 'No area'), Number(r.n)]));
  // Scrolled from top to bottom, the view passes each group with its size and every row once.
  const seen = await scrollThroughList(page);
  const sorted = (o: Record<string, number>) => JSON.stringify(o, Object.keys(o).sort());
  check(sorted(seen.groups) === sorted(expected), `done per area: ${JSON.stringify(seen.groups)}, stored ${JSON.stringify(expected)}`);
  const total = Object.values(expected).reduce((a, b) => a + b, 0);
  check(seen.rows.length === total, `scrolling passed ${seen.rows.length} of ${total} done rows`);
  check(
    seen.rows.every((r) => r.isDone && r.title.startsWith('Done task ')),
    'an open task is in the done view',
  );
  check(new Set(seen.rows.map((r) => r.title)).size === total, 'a done task is listed twice');
  console.log('ok   the done view lists every done task by area, and only those');

  // Back to Open: the arrow keys and End walk the rows far past the first screen.
  await page.getByRole('radio', { name: 'Open' }).click();
  const firstTitle = main.locator('[role="listitem"] .item-row-title').first();
  await firstTitle.waitFor();
  await firstTitle.focus();
  const start = await focusedRow(page);
  check(start?.position === 1, `focus did not start on the first row: ${JSON.stringify(start)}`);
  // 420 rows on: past the rows the page loaded at first, so the keys wait for rows to load.
  for (let i = 0; i < 420; i++) await page.keyboard.press('ArrowDown');
  const afterArrows = await focusedRowInView(page);
  check(afterArrows !== undefined && afterArrows.inView, `ArrowDown left the focus out of view: ${JSON.stringify(afterArrows)}`);
  check((await main.locator('[role="listitem"]').count()) < openCount, 'the rows walked past stayed in the page');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
  const afterUp = await focusedRowInView(page);
  check(afterUp !== undefined && afterUp.inView, `ArrowUp: ${JSON.stringify(afterUp)}`);
  // End goes to the list's last row, drawn and scrolled in for it.
  await page.keyboard.press('End');
  const afterEnd = await focusedRowInView(page);
  check(afterEnd !== undefined && afterEnd.inView && afterEnd.position === afterEnd.size, `End: ${JSON.stringify(afterEnd)}`);
  console.log(`ok   ArrowDown reaches "${afterArrows!.title}", End then "${afterEnd!.title}", each scrolled into view`);

  // The laptop renames the last open task: once scrolled to, the row shows it.
  const rows = await stored("SELECT id, title FROM tasks WHERE done_at IS NULL AND deleted_at IS NULL AND title LIKE 'Open task %'");
  const last = rows.sort((a, b) => Number(String(b.title).slice(10)) - Number(String(a.title).slice(10)))[0]!;
  await laptop.window.engine.write([{ table: 'tasks', row: { id: String(last.id), title: 'Renamed far down' } }]);
  const renamedStored = async () => (await stored("SELECT count(*) AS n FROM tasks WHERE title = 'Renamed far down'"))[0]!.n === 1;
  for (let i = 0; !(await renamedStored()); i++) {
    check(i < 600, 'the rename never reached the browser');
    await page.waitForTimeout(100);
  }
  // Scrolled from the top, the list reaches the row (once the change has been read: a few tries).
  for (let i = 0; ; i++) {
    try {
      await revealRow(page, 'Renamed far down');
      break;
    } catch (error) {
      if (i >= 3) throw new Error('the renamed row never came into view', { cause: error });
    }
  }
  check((await main.locator('[role="listitem"]', { hasText: String(last.title) }).count()) === 0, 'the old title is still listed');
  console.log('ok   another device’s change to a row out of view shows when it comes into view');

  // Upcoming loads only the tasks near the part on screen, and still lists
  // every open task from today on once, and the keys walk it to its end.
  await openPage(page, 'Upcoming');
  await main.locator('[role="listitem"] .item-row-title').first().waitFor();
  const ahead = await stored(
    "SELECT title FROM tasks WHERE done_at IS NULL AND deleted_at IS NULL AND due_date >= '2026-03-11' AND title LIKE 'Open task %'",
  );
  const upcomingDrawn = await main.locator('[role="listitem"]').count();
  check(upcomingDrawn < ahead.length, `Upcoming drew ${upcomingDrawn} rows for ${ahead.length} tasks`);
  const upcoming = await scrollThroughList(page);
  const upcomingTitles = upcoming.rows.map((r) => r.title).filter((title) => title.startsWith('Open task '));
  check(
    JSON.stringify([...upcomingTitles].sort()) === JSON.stringify(ahead.map((r) => String(r.title)).sort()),
    `Upcoming listed ${upcomingTitles.length} of the ${ahead.length} tasks from today on, or others`,
  );
  await main.locator('[role="listitem"]').first().focus();
  for (let i = 0; i < 250; i++) await page.keyboard.press('ArrowDown');
  const upcomingArrows = await focusedRowInView(page);
  check(upcomingArrows !== undefined && upcomingArrows.inView, `ArrowDown on Upcoming: ${JSON.stringify(upcomingArrows)}`);
  await page.keyboard.press('End');
  const upcomingEnd = await focusedRowInView(page);
  check(
    upcomingEnd !== undefined && upcomingEnd.inView && upcomingEnd.position === upcomingEnd.size,
    `End on Upcoming: ${JSON.stringify(upcomingEnd)}`,
  );
  console.log(
    `ok   Upcoming lists its ${ahead.length} tasks from ${upcomingDrawn} drawn rows; the keys reach "${upcomingArrows!.title}" and the end`,
  );

  // Today loads only the tasks near the part on screen, and still lists
  // every overdue task once, in its group.
  // Its heading holds the date too.
  await page.getByRole('navigation').getByRole('link', { name: 'Today', exact: true }).click();
  await page
    .getByRole('heading', { name: /^Today/ })
    .first()
    .waitFor();
  await main.locator('[role="listitem"] .item-row-title').first().waitFor();
  const overdue = await stored(
    "SELECT title FROM tasks WHERE done_at IS NULL AND deleted_at IS NULL AND sched_start_at IS NULL AND due_date < '2026-03-11' AND title LIKE 'Open task %'",
  );
  const todayList = await scrollThroughList(page, 'main .today-list');
  const overdueTitles = todayList.rows.filter((r) => r.group === 'Overdue').map((r) => r.title);
  // Each due before today is listed, and no row twice (tasks scheduled on a past day are overdue too).
  const listedOverdue = new Set(overdueTitles);
  check(
    overdue.length > 0 && listedOverdue.size === overdueTitles.length && overdue.every((r) => listedOverdue.has(String(r.title))),
    `Today listed ${overdueTitles.length} rows (${listedOverdue.size} titles) for the ${overdue.length} tasks due before today`,
  );
  console.log(`ok   Today lists its ${overdue.length} overdue tasks`);

  // An area's page loads only the open tasks near the part on screen, and
  // still lists each of the area's open tasks once.
  await openPage(page, 'Work');
  await main.locator('[role="list"][aria-label="Tasks"] [role="listitem"]').first().waitFor();
  const inArea = await stored(
    "SELECT t.title FROM tasks t JOIN areas a ON a.id = t.area_id WHERE a.name = 'Work' AND t.done_at IS NULL AND t.deleted_at IS NULL",
  );
  const area = await scrollThroughList(page);
  const areaTitles = new Set(area.rows.map((r) => r.title));
  check(area.groups.Tasks === inArea.length, `the area's page counts ${area.groups.Tasks} of its ${inArea.length} open tasks`);
  check(
    inArea.every((r) => areaTitles.has(String(r.title))),
    `the area's page leaves out ${inArea.filter((r) => !areaTitles.has(String(r.title))).length} of its open tasks`,
  );
  console.log(`ok   an area's page lists its ${inArea.length} open tasks`);
  check(browser.errors.length === 0, `page errors: ${browser.errors.join('; ')}`);
} finally {
  await browser.close();
  await laptop.stop();
}
console.log('scale-lists-browser: ok');
