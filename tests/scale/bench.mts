// The scale benchmark: the browser build in Debian's Chromium against the
// local service (SERVICE_ORIGIN, started by tests/bench/scale-browser.sh),
// on the scale fixture's whole year and on the small account, in one run.
// Each account is written by a second synced device; a fresh browser profile
// signs in and catches up, then ticks, quick-adds on the Tasks page and
// writes one task on the Settings page. A fresh Node device catches up on the
// year too, through the same interface engine and service. Prints the
// figures, and the ratios last as `scale: <what> = R`.
import type { Page } from 'playwright-core';
import { smallAccount, yearOfData, type FixtureWrite } from './fixture';
import { openSyncedDevice, writeThroughDevice } from './device';
import {
  countsOf,
  firstOpenTaskTitle,
  median,
  openPath,
  openPage,
  openScaleBrowser,
  quickAdd,
  revealRow,
  signInAndCatchUp,
  tick,
  writeOneTask,
} from './browser-steps.mts';
import { writeManyTasks } from './write-many.mts';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set: run tests/bench/scale-browser.sh');
const scale = Number(process.env.QUILLORY_SCALE ?? '1');
// A tick or a quick add is drawn in one frame or the next, and single ones
// swing by a frame or two: fifteen of each keep one slow one from moving a median.
const rounds = 15;

interface Figures {
  writeMs: number;
  firstBatchMs: number;
  lastBatchMs: number;
  catchUpMs: number;
  tickMs: number;
  quickAddMs: number;
  settingsWriteMs: number;
  areaTickMs: number;
  upcomingTickMs: number;
  /** Median milliseconds to open each page, by its name in `pages`. */
  opens: Record<string, number>;
  longestOpenTaskMs: number;
  engineMs: number;
  directMs: number;
  messagesPerRow: number;
}

/** The pages whose opening is measured, each by its address on the fixture's day ("Work" is the first area). */
const pages = (areaId: string): Record<string, string> => ({
  Today: '/today',
  Upcoming: '/upcoming',
  'an area': `/areas/${areaId}`,
  'calendar day': '/calendar/day/2026-03-11',
  'calendar week': '/calendar/week/2026-03-11',
  'calendar month': '/calendar/month/2026-03-11',
});
/** Opens of each page (from the Settings page, which reads no list), the three in turn: one slow open does not move a median of three. */
const openRounds = 3;

/**
 * Ticks the first open task drawn on the page at `path` and takes the tick
 * back with the toast's Undo (unmeasured), `rounds` times: the median
 * milliseconds of the ticks. An area of the small account has only a few open
 * tasks, so the same one is ticked each time.
 */
async function ticksOn(page: Page, path: string): Promise<number> {
  await openPath(page, path);
  const title = await firstOpenTaskTitle(page);
  const ticks: number[] = [];
  for (let i = 0; i < rounds; i++) {
    ticks.push(await tick(page, title));
    await page.getByRole('status').getByRole('button', { name: 'Undo' }).last().click();
    await page
      .getByRole('main')
      .getByRole('checkbox', { name: `Complete ${title}`, checked: false })
      .waitFor();
  }
  return median(ticks);
}

async function measure(name: string, writes: FixtureWrite[]): Promise<{ figures: Figures; email: string }> {
  const email = `scale-${name}-${Date.now()}@example.com`;
  const writer = await openSyncedDevice(origin!, email, `scale-writer-${name}`);
  const batches: number[] = [];
  const started = performance.now();
  await writeThroughDevice(writer, writes, { onBatch: (_i, ms) => batches.push(ms) });
  const writeMs = performance.now() - started;
  await writer.stop();
  const browser = await openScaleBrowser();
  const { page } = browser;
  try {
    const catchUpMs = await signInAndCatchUp(page, origin!, email, countsOf(writes));
    await openPage(page, 'Tasks');
    await page.getByRole('main').locator('.item-row').first().waitFor();
    const ticks: number[] = [];
    for (let i = 1; i <= rounds; i++) {
      // The list draws only the rows near the visible part: bring the row in first, unmeasured.
      await revealRow(page, `Open task ${i}`);
      ticks.push(await tick(page, `Open task ${i}`));
    }
    const adds: number[] = [];
    const panel = page.getByRole('complementary', { name: 'Details' });
    for (let i = 0; i < rounds; i++) {
      adds.push(await quickAdd(page, `Quick ${name} ${i}`));
      await panel.getByRole('button', { name: 'Close' }).click();
    }
    await page.getByRole('navigation').getByRole('link', { name: 'Settings' }).click();
    await page.waitForURL((url) => url.pathname.startsWith('/settings'));
    const settingsWrites: number[] = [];
    for (let i = 0; i < rounds; i++) {
      settingsWrites.push(await writeOneTask(page, `settings-${name}-${i}`, `Written on settings ${i}`));
      // Idle again before the next write: its push and the lists' loads are done.
      await page.evaluate(async () => {
        const scope = globalThis as unknown as {
          __quilloryTestSync: { settled(): Promise<void> };
          __quilloryTestDatabase: { whenIdle(): Promise<void> };
        };
        await scope.__quilloryTestSync.settled();
        await scope.__quilloryTestDatabase.whenIdle();
      });
      await page.waitForTimeout(200);
    }
    // Opening each page, from Settings, the pages in turn.
    const areaId = `${name === 'small' ? 's' : 'y'}-area-0`;
    const opened: Record<string, number[]> = {};
    let longestOpenTaskMs = 0;
    for (let round = 0; round <= openRounds; round++) {
      for (const [what, path] of Object.entries(pages(areaId))) {
        await openPath(page, '/settings/appearance');
        const open = await openPath(page, path);
        // The first round loads each page's code: unmeasured.
        if (round === 0) continue;
        (opened[what] ??= []).push(open.ms);
        longestOpenTaskMs = Math.max(longestOpenTaskMs, open.longestTaskMs);
      }
    }
    const opens = Object.fromEntries(Object.entries(opened).map(([what, ms]) => [what, median(ms)]));
    const areaTickMs = await ticksOn(page, `/areas/${areaId}`);
    const upcomingTickMs = await ticksOn(page, '/upcoming');
    const many = await writeManyTasks(page, name);
    if (browser.errors.length > 0) throw new Error(`page errors: ${browser.errors.join('; ')}`);
    const figures: Figures = {
      ...many,
      writeMs,
      firstBatchMs: batches[0] ?? NaN,
      lastBatchMs: batches[batches.length - 1] ?? NaN,
      catchUpMs,
      tickMs: median(ticks),
      quickAddMs: median(adds),
      settingsWriteMs: median(settingsWrites),
      areaTickMs,
      upcomingTickMs,
      opens,
      longestOpenTaskMs,
    };
    console.log(`scale ${name}: ${JSON.stringify({ ...figures, ticks, adds, settingsWrites, batches: batches.map(Math.round) })}`);
    return { figures, email };
  } finally {
    await browser.close();
  }
}

const small = await measure('small', smallAccount());
const year = await measure('year', yearOfData(scale));

// The same catch-up in Node: a fresh device with the interface's engine.
const nodeStarted = performance.now();
const fresh = await openSyncedDevice(origin, year.email, 'scale-node-catch-up');
const nodeCatchUpMs = performance.now() - nodeStarted;
const held = Number((await fresh.window.db.query('SELECT count(*) AS n FROM tasks'))[0]!.n);
await fresh.stop();
if (held < 10_000 * scale) throw new Error(`the Node device caught up on ${held} tasks`);

const y = year.figures;
const s = small.figures;
const sec = (ms: number) => `${(ms / 1000).toFixed(1)} s`;
console.log(
  `scale: writing the year through a device = ${sec(y.writeMs)} (first batch of 500 ${y.firstBatchMs.toFixed(0)} ms, last ${y.lastBatchMs.toFixed(0)} ms)`,
);
console.log(`scale: catch-up of the year in the browser = ${sec(y.catchUpMs)}, in node = ${sec(nodeCatchUpMs)}`);
console.log(
  `scale: tick = ${y.tickMs.toFixed(0)} ms / ${s.tickMs.toFixed(0)} ms; quick add = ${y.quickAddMs.toFixed(0)} ms / ${s.quickAddMs.toFixed(0)} ms; write on settings = ${y.settingsWriteMs.toFixed(1)} ms / ${s.settingsWriteMs.toFixed(1)} ms`,
);
console.log(`scale: tick 10,000 / 100 tasks = ${(y.tickMs / s.tickMs).toFixed(2)}`);
console.log(`scale: quick add 10,000 / 100 tasks = ${(y.quickAddMs / s.quickAddMs).toFixed(2)}`);
console.log(`scale: write while idle on settings 10,000 / 100 = ${(y.settingsWriteMs / s.settingsWriteMs).toFixed(2)}`);
console.log(
  `scale: write 500 tasks through the engine = ${y.engineMs.toFixed(0)} ms, inserted directly in the worker = ${y.directMs.toFixed(0)} ms; worker messages per row = ${y.messagesPerRow.toFixed(3)}`,
);
console.log(
  `scale: write 500 tasks through the engine / the same rows inserted directly in the worker = ${(y.engineMs / y.directMs).toFixed(2)}`,
);
console.log(`scale: catch-up 10,000 tasks in the browser / the same in node = ${(y.catchUpMs / nodeCatchUpMs).toFixed(2)}`);
console.log(
  `scale: tick on an area = ${y.areaTickMs.toFixed(0)} ms / ${s.areaTickMs.toFixed(0)} ms; on Upcoming ${y.upcomingTickMs.toFixed(0)} ms / ${s.upcomingTickMs.toFixed(0)} ms`,
);
console.log(`scale: tick on an area 10,000 / 100 tasks = ${(y.areaTickMs / s.areaTickMs).toFixed(2)}`);
console.log(`scale: tick on Upcoming 10,000 / 100 tasks = ${(y.upcomingTickMs / s.upcomingTickMs).toFixed(2)}`);
const openNames = Object.keys(y.opens);
console.log(
  `scale: open a page = ${openNames.map((what) => `${what} ${y.opens[what]!.toFixed(0)} ms / ${s.opens[what]!.toFixed(0)} ms`).join('; ')}; longest task while opening ${y.longestOpenTaskMs.toFixed(0)} ms / ${s.longestOpenTaskMs.toFixed(0)} ms`,
);
const openRatios = openNames.map((what) => y.opens[what]! / s.opens[what]!);
openNames.forEach((what, i) => console.log(`scale: open ${what} 10,000 / 100 tasks = ${openRatios[i]!.toFixed(2)}`));
console.log(`scale: slowest page open 10,000 / 100 tasks = ${Math.max(...openRatios).toFixed(2)}`);
