// The screens' benchmark: the browser build in Debian's Chromium against the
// local service (SERVICE_ORIGIN, started by tests/bench/scale-screens.sh).
// - Opening the Tasks page's "Done" view on a year of data (7,000 done tasks)
//   against the small account (70), with the long tasks seen meanwhile.
// - Scrolling the Tasks page's 3,000 open rows from top to bottom against the
//   same number of plain rows of the same height: the frames that took longer
//   than one at 60 Hz (a gap between animation frames over 1.5 × 16.7 ms, so
//   the timer's jitter is not counted).
// - The sign-in page's first paint in a fresh profile against a static page
//   from the same service, and the JavaScript the sign-in page loads.
// Prints the figures, and the ratios last as `scale: ...` / `start: ...`.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { launchChromiumBrowser } from '../support/chromium.mjs';
import { smallAccount, yearOfData, type FixtureWrite } from './fixture';
import { openSyncedDevice, writeThroughDevice } from './device';
import { countsOf, median, openPage, openScaleBrowser, signInAndCatchUp } from './browser-steps.mts';

const origin = process.env.SERVICE_ORIGIN;
const dist = process.env.QUILLORY_APP_DIST;
if (!origin || !dist) throw new Error('SERVICE_ORIGIN or QUILLORY_APP_DIST is not set: run tests/bench/scale-screens.sh');
const scale = Number(process.env.QUILLORY_SCALE ?? '1');
const rounds = 5;
const slowFrameMs = 16.7 * 1.5;

/** Opens "Done" (from "Open"): milliseconds until its rows are drawn, and the longest task meanwhile. */
async function openDone(page: Page): Promise<{ ms: number; longestTaskMs: number }> {
  return page.evaluate(async () => {
    const longTasks: PerformanceEntry[] = [];
    const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask' });
    const done = [...document.querySelectorAll<HTMLElement>('[role="radio"]')].find((e) => e.textContent === 'Done');
    if (!done) throw new Error('no "Done" choice on the page');
    const started = performance.now();
    done.click();
    await new Promise<void>((resolve) => {
      const check = () => {
        if (document.querySelector('main [role="listitem"] .item-row-done')) resolve();
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    // The frame that shows the rows.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const ms = performance.now() - started;
    await new Promise((resolve) => setTimeout(resolve, 50));
    observer.takeRecords().forEach((e) => longTasks.push(e));
    observer.disconnect();
    const during = longTasks.filter((e) => e.startTime + e.duration >= started);
    return { ms, longestTaskMs: Math.max(0, ...during.map((e) => e.duration)) };
  });
}

async function backToOpen(page: Page): Promise<void> {
  await page.getByRole('radio', { name: 'Open' }).click();
  await page.locator('main [role="listitem"] .item-row:not(.item-row-done)').first().waitFor();
}

/** Scrolls the element matched by `selector` to its end, a fixed step each frame: frames slower than one. */
async function scrollFrames(page: Page, selector: string): Promise<{ frames: number; slow: number }> {
  return page.evaluate(
    async ({ selector, slowFrameMs }) => {
      const scroller = document.querySelector<HTMLElement>(selector);
      if (!scroller) throw new Error(`nothing scrolls at ${selector}`);
      scroller.scrollTop = 0;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const gaps: number[] = [];
      await new Promise<void>((resolve) => {
        let last = performance.now();
        const step = (now: number) => {
          gaps.push(now - last);
          last = now;
          if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return resolve();
          scroller.scrollTop += 150;
          requestAnimationFrame(step);
        };
        requestAnimationFrame((now) => {
          last = now;
          scroller.scrollTop += 150;
          requestAnimationFrame(step);
        });
      });
      return { frames: gaps.length, slow: gaps.filter((gap) => gap > slowFrameMs).length };
    },
    { selector, slowFrameMs },
  );
}

async function plainRows(page: Page, count: number): Promise<void> {
  await page.setContent(
    `<!doctype html><style>html,body{height:100%;margin:0;font:14px sans-serif}` +
      `.scroll{height:100%;overflow-y:auto}.row{height:36px;display:flex;align-items:center;gap:8px;padding:0 8px}</style>` +
      `<div class="scroll">${Array.from({ length: count }, (_, i) => `<div class="row"><input type="checkbox"><span>Plain row ${i}</span></div>`).join('')}</div>`,
  );
}

interface ListFigures {
  doneMs: number;
  doneLongestTaskMs: number;
  scroll?: { frames: number; slow: number };
  plainScroll?: { frames: number; slow: number };
}

async function measureLists(name: string, writes: FixtureWrite[], withScroll: boolean): Promise<ListFigures> {
  const email = `screens-${name}-${Date.now()}@example.com`;
  const writer = await openSyncedDevice(origin!, email, `screens-writer-${name}`);
  await writeThroughDevice(writer, writes);
  await writer.stop();
  const browser = await openScaleBrowser();
  const { page } = browser;
  try {
    await signInAndCatchUp(page, origin!, email, countsOf(writes));
    await openPage(page, 'Tasks');
    await page.locator('main [role="listitem"]').first().waitFor();
    // Everything the page loads on first use is loaded once, unmeasured.
    await page.evaluate(async () => {
      const db = (globalThis as unknown as { __quilloryTestDatabase: { whenIdle?(): Promise<void> } }).__quilloryTestDatabase;
      await db.whenIdle?.();
    });
    await openDone(page);
    await backToOpen(page);
    const opens: { ms: number; longestTaskMs: number }[] = [];
    for (let i = 0; i < rounds; i++) {
      opens.push(await openDone(page));
      await backToOpen(page);
    }
    const figures: ListFigures = {
      doneMs: median(opens.map((o) => o.ms)),
      doneLongestTaskMs: Math.max(...opens.map((o) => o.longestTaskMs)),
    };
    if (withScroll) {
      figures.scroll = await scrollFrames(page, 'main .page-scroll');
      const total = Number(
        (
          await page.evaluate(async () =>
            (
              globalThis as unknown as { __quilloryTestDatabase: { query(s: string): Promise<{ n: number }[]> } }
            ).__quilloryTestDatabase.query('SELECT count(*) AS n FROM tasks WHERE done_at IS NULL AND deleted_at IS NULL'),
          )
        )[0]!.n,
      );
      await plainRows(page, total);
      figures.plainScroll = await scrollFrames(page, '.scroll');
      console.log(`screens ${name}: open rows ${total}`);
    }
    if (browser.errors.length > 0) throw new Error(`page errors: ${browser.errors.join('; ')}`);
    console.log(`screens ${name}: ${JSON.stringify({ ...figures, opens })}`);
    return figures;
  } finally {
    await browser.close();
  }
}

/** First contentful paint of `address` in a fresh profile, and the JavaScript it loaded (decoded bytes). */
interface Paint {
  paintMs: number;
  scriptBytes: number;
  allScriptBytes: number;
  scripts: string[];
}

async function firstPaint(address: string, heading?: string): Promise<Paint> {
  const browser = await launchChromiumBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // tsx keeps function names with a helper that the page does not have.
    await context.addInitScript('globalThis.__name = (f) => f;');
    const page = await context.newPage();
    await page.goto(address);
    if (heading) await page.getByRole('heading', { name: heading }).waitFor();
    await page.waitForLoadState('networkidle');
    return await page.evaluate(async () => {
      const paint = () => performance.getEntriesByName('first-contentful-paint')[0];
      while (!paint()) await new Promise((resolve) => requestAnimationFrame(resolve));
      const scripts = (performance.getEntriesByType('resource') as PerformanceResourceTiming[]).filter((e) =>
        new URL(e.name).pathname.endsWith('.js'),
      );
      const paintMs = paint()!.startTime;
      // What the first screen needed: the scripts asked for before it painted.
      const before = scripts.filter((e) => e.startTime < paintMs);
      return {
        paintMs,
        scriptBytes: before.reduce((sum, e) => sum + e.decodedBodySize, 0),
        allScriptBytes: scripts.reduce((sum, e) => sum + e.decodedBodySize, 0),
        scripts: before.map((e) => new URL(e.name).pathname.replace('/assets/', '')),
      };
    });
  } finally {
    await browser.close();
  }
}

const onlyStart = process.env.QUILLORY_BENCH_ONLY === 'start';
const small = onlyStart ? undefined : await measureLists('small', smallAccount(), false);
const year = onlyStart ? undefined : await measureLists('year', yearOfData(scale), true);

writeFileSync(
  path.join(dist, 'static-reference.html'),
  '<!doctype html><html><head><meta charset="utf-8"><title>Static</title></head><body><h1>Sign in</h1><p>A static page.</p></body></html>',
);
const signIn: Paint[] = [];
const statics: number[] = [];
for (let i = 0; i < rounds; i++) {
  signIn.push(await firstPaint(`${origin}/`, 'Sign in'));
  statics.push((await firstPaint(`${origin}/static-reference.html`)).paintMs);
}
// The e2e build is shared with the tests: the reference page leaves it again.
rmSync(path.join(dist, 'static-reference.html'), { force: true });
const signInPaint = median(signIn.map((s) => s.paintMs));
const staticPaint = median(statics);
const scriptKb = Math.max(...signIn.map((s) => s.scriptBytes)) / 1000;
console.log(
  `start: scripts before the first paint: ${signIn[0]!.scripts.join(' ')}; all scripts once idle ${(signIn[0]!.allScriptBytes / 1000).toFixed(0)} KB`,
);

if (small && year) {
  console.log(
    `scale: open Done = ${year.doneMs.toFixed(0)} ms / ${small.doneMs.toFixed(0)} ms; longest task while opening it ${year.doneLongestTaskMs.toFixed(0)} ms / ${small.doneLongestTaskMs.toFixed(0)} ms`,
  );
  console.log(
    `scale: scroll Tasks = ${year.scroll!.slow} of ${year.scroll!.frames} frames over 16.7 ms; plain rows ${year.plainScroll!.slow} of ${year.plainScroll!.frames}`,
  );
}
console.log(`start: sign-in first paint = ${signInPaint.toFixed(0)} ms; static page ${staticPaint.toFixed(0)} ms`);
if (small && year) {
  console.log(`scale: open Done 7,000 / 70 rows = ${(year.doneMs / small.doneMs).toFixed(2)}`);
  console.log(`scale: open Done, longest task = ${year.doneLongestTaskMs.toFixed(0)} ms`);
  console.log(
    `scale: scroll Tasks 3,000 rows / plain rows, frames over 16.7 ms = ${(year.scroll!.slow / Math.max(1, year.plainScroll!.slow)).toFixed(2)}`,
  );
}
console.log(`start: sign-in first paint / static page = ${(signInPaint / staticPaint).toFixed(2)}`);
console.log(`start: first screen JavaScript = ${scriptKb.toFixed(0)} KB`);
