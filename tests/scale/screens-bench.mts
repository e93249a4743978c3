// The screens' benchmark: the browser build in Debian's Chromium against the
// local service (SERVICE_ORIGIN, started by tests/bench/scale-screens.sh).
// - Opening the Tasks page's "Done" view on a year of data (7,000 done tasks)
//   against the small account (70), with the long tasks seen meanwhile.
// - Scrolling the Tasks page's 3,000 open rows against the same number of
//   plain rows like them (all in the page), by the same wheel gesture at the
//   same speed over the same distance, the two in turn: the frames that took
//   longer than one at 60 Hz (a gap between the browser's own animation
//   frames over 1.5 × 16.7 ms, so the timer's jitter is not counted), and the
//   main thread's work per frame. The page's fixed clock turns its animation
//   frames into timers, so the frames are counted with the browser's own,
//   kept aside before the clock was installed.
// - The sign-in page's first paint in a fresh profile against a static page
//   from the same service, and the JavaScript the sign-in page loads. Beside
//   them, the floor any React page meets: React alone drawing one heading
//   with the same stylesheet, built and served the same way (react-reference.mts).
// Prints the figures, and the ratios last as `scale: ...` / `start: ...`.
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { launchChromiumBrowser } from '../support/chromium.mjs';
import { smallAccount, yearOfData, type FixtureWrite } from './fixture';
import { openSyncedDevice, writeThroughDevice } from './device';
import { countsOf, median, openPage, openScaleBrowser, signInAndCatchUp } from './browser-steps.mts';
import { addReactReference } from './react-reference.mts';

const origin = process.env.SERVICE_ORIGIN;
const dist = process.env.QUILLORY_APP_DIST;
if (!origin || !dist) throw new Error('SERVICE_ORIGIN or QUILLORY_APP_DIST is not set: run tests/bench/scale-screens.sh');
const scale = Number(process.env.QUILLORY_SCALE ?? '1');
const rounds = 5;
/**
 * First paints in fresh browsers, each page in turn: a first paint of 40 to
 * 100 ms moves by a few milliseconds with the machine, so its median takes
 * more runs than the lists'.
 */
const paintRounds = 11;
const slowFrameMs = 16.7 * 1.5;
/** The wheel's speed while scrolling a list, in pixels a second (150 a frame at 60 Hz), and the runs of it. */
const scrollSpeed = 9000;
const scrollRounds = 3;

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

/** Milliseconds the page's main thread spent running script, laying out and recalculating styles, and its time on the processor. */
interface Busy {
  script: number;
  layout: number;
  style: number;
  cpu: number;
}

interface Frames {
  frames: number;
  slow: number;
  busy: Busy;
}

async function mainThreadBusy(session: CDPSession): Promise<Busy> {
  const { metrics } = await session.send('Performance.getMetrics');
  const ms = (name: string) => 1000 * (metrics.find((m) => m.name === name)?.value ?? 0);
  return { script: ms('ScriptDuration'), layout: ms('LayoutDuration'), style: ms('RecalcStyleDuration'), cpu: ms('ThreadTime') };
}

function addFrames(sum: Frames, more: Frames): void {
  sum.frames += more.frames;
  sum.slow += more.slow;
  for (const key of ['script', 'layout', 'style', 'cpu'] as const) sum.busy[key] += more.busy[key];
}

function busyText(frames: Frames): string {
  const per = (ms: number) => (ms / Math.max(1, frames.frames)).toFixed(2);
  const { busy } = frames;
  return `main thread per frame: script ${per(busy.script)} ms, layout ${per(busy.layout)} ms, style ${per(busy.style)} ms, processor time ${per(busy.cpu)} ms`;
}

/**
 * Scrolls the element matched by `selector` down by `distance` pixels with
 * wheel input at a steady `scrollSpeed` (the browser's own scroll gesture, as
 * a person's wheel or touchpad sends it), counting the frames the page drew
 * meanwhile by the browser's own animation frames and those slower than one.
 */
async function scrollFrames(page: Page, selector: string, distance: number): Promise<Frames> {
  await page.bringToFront();
  const box = await page.evaluate(async (selector) => {
    const scroller = document.querySelector<HTMLElement>(selector);
    if (!scroller) throw new Error(`nothing scrolls at ${selector}`);
    scroller.scrollTop = 0;
    const frame = (globalThis as unknown as { __browserAnimationFrame: typeof requestAnimationFrame }).__browserAnimationFrame;
    await new Promise((resolve) => frame(() => frame(resolve)));
    const { x, y, width, height } = scroller.getBoundingClientRect();
    return { x: x + width / 2, y: y + height / 2 };
  }, selector);
  await page.evaluate(() => {
    const scope = globalThis as unknown as {
      __browserAnimationFrame: typeof requestAnimationFrame;
      __scrollFrames?: { stamps: number[]; running: boolean };
    };
    const record = { stamps: [] as number[], running: true };
    scope.__scrollFrames = record;
    const step = (now: number) => {
      record.stamps.push(now);
      if (record.running) scope.__browserAnimationFrame(step);
    };
    scope.__browserAnimationFrame(step);
  });
  const session = await page.context().newCDPSession(page);
  let busy: Busy;
  try {
    await session.send('Performance.enable');
    const before = await mainThreadBusy(session);
    await session.send('Input.synthesizeScrollGesture', {
      x: box.x,
      y: box.y,
      yDistance: -distance,
      speed: scrollSpeed,
      gestureSourceType: 'mouse',
      preventFling: true,
    });
    const after = await mainThreadBusy(session);
    busy = {
      script: after.script - before.script,
      layout: after.layout - before.layout,
      style: after.style - before.style,
      cpu: after.cpu - before.cpu,
    };
  } finally {
    await session.detach();
  }
  const result = await page.evaluate(
    ({ selector, slowFrameMs }) => {
      const record = (globalThis as unknown as { __scrollFrames: { stamps: number[]; running: boolean } }).__scrollFrames;
      record.running = false;
      const gaps = record.stamps.slice(1).map((stamp, i) => stamp - record.stamps[i]!);
      return {
        frames: gaps.length,
        slow: gaps.filter((gap) => gap > slowFrameMs).length,
        scrolled: document.querySelector<HTMLElement>(selector)!.scrollTop,
      };
    },
    { selector, slowFrameMs },
  );
  // A gesture that stopped short measured less than it says.
  if (result.scrolled < distance - 2) throw new Error(`${selector} scrolled ${result.scrolled} of ${distance} px`);
  return { frames: result.frames, slow: result.slow, busy };
}

/**
 * The reference: `count` rows in a plain page, all of them in the document,
 * each like a task's row (a tick box, a title, a date) and as tall.
 */
async function plainRows(page: Page, count: number): Promise<void> {
  await page.setContent(
    `<!doctype html><style>html,body{height:100%;margin:0;font:14px sans-serif}` +
      `.scroll{height:100%;overflow-y:auto;padding:0 24px}.column{max-width:640px}` +
      `.row{height:36px;display:flex;align-items:center;gap:8px;padding:0 8px;border-radius:6px}.row:hover{background:#eee}` +
      `.tick{width:16px;height:16px;border:1.5px solid #888;border-radius:50%;background:none;padding:0}` +
      `.title{border:0;background:none;font:inherit;padding:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}` +
      `.meta{margin-left:auto;color:#888;font-size:12px}</style>` +
      `<div class="scroll"><div class="column">${Array.from(
        { length: count },
        (_, i) =>
          `<div class="row" role="listitem"><button class="tick" role="checkbox" aria-checked="false" aria-label="Complete Plain row ${i}"></button>` +
          `<button class="title">Plain row ${i}</button><span class="meta">${1 + (i % 28)} Mar</span></div>`,
      ).join('')}</div></div>`,
  );
}

interface ListFigures {
  doneMs: number;
  doneLongestTaskMs: number;
  scroll?: Frames;
  plainScroll?: Frames;
}

function scrollRatio(figures: ListFigures): number {
  return figures.scroll!.slow / Math.max(1, figures.plainScroll!.slow);
}

function scrollCounts(figures: ListFigures): string {
  const { scroll, plainScroll } = figures;
  return `scale: scroll Tasks = ${scroll!.slow} of ${scroll!.frames} frames over 16.7 ms; plain rows ${plainScroll!.slow} of ${plainScroll!.frames}`;
}

async function measureLists(name: string, writes: FixtureWrite[], parts: { done: boolean; scroll: boolean }): Promise<ListFigures> {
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
    const opens: { ms: number; longestTaskMs: number }[] = [];
    if (parts.done) {
      await openDone(page);
      await backToOpen(page);
    }
    for (let i = 0; parts.done && i < rounds; i++) {
      opens.push(await openDone(page));
      await backToOpen(page);
    }
    const figures: ListFigures = {
      doneMs: median(opens.map((o) => o.ms)),
      doneLongestTaskMs: Math.max(...opens.map((o) => o.longestTaskMs)),
    };
    if (parts.scroll) {
      const total = Number(
        (
          await page.evaluate(async () =>
            (
              globalThis as unknown as { __quilloryTestDatabase: { query(s: string): Promise<{ n: number }[]> } }
            ).__quilloryTestDatabase.query('SELECT count(*) AS n FROM tasks WHERE done_at IS NULL AND deleted_at IS NULL'),
          )
        )[0]!.n,
      );
      console.log(`screens ${name}: open rows ${total}`);
      // The same rows in a tab of their own, the same gesture over both, turn about.
      const plain = await browser.context.newPage();
      await plainRows(plain, total);
      const distance = (total - 30) * 36;
      const none = (): Frames => ({ frames: 0, slow: 0, busy: { script: 0, layout: 0, style: 0, cpu: 0 } });
      const scroll = none();
      const plainScroll = none();
      for (let i = 0; i < scrollRounds; i++) {
        const tasks = await scrollFrames(page, 'main .page-scroll', distance);
        const reference = await scrollFrames(plain, '.scroll', distance);
        console.log(
          `screens ${name}: scroll round ${i + 1}: Tasks ${tasks.slow} of ${tasks.frames} slow, plain rows ${reference.slow} of ${reference.frames}`,
        );
        addFrames(scroll, tasks);
        addFrames(plainScroll, reference);
      }
      console.log(`screens ${name}: scroll Tasks, ${busyText(scroll)}`);
      console.log(`screens ${name}: scroll plain rows, ${busyText(plainScroll)}`);
      figures.scroll = scroll;
      figures.plainScroll = plainScroll;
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

// QUILLORY_BENCH_ONLY=start measures the first paint only; =scroll the scroll of the long list only.
const only = process.env.QUILLORY_BENCH_ONLY;
const small = only === undefined ? await measureLists('small', smallAccount(), { done: true, scroll: false }) : undefined;
const year =
  only === undefined || only === 'scroll'
    ? await measureLists('year', yearOfData(scale), { done: only === undefined, scroll: true })
    : undefined;
if (only === 'scroll') {
  console.log(scrollCounts(year!));
  console.log(`scale: scroll Tasks 3,000 rows / plain rows, frames over 16.7 ms = ${scrollRatio(year!).toFixed(2)}`);
  process.exit(0);
}

writeFileSync(
  path.join(dist, 'static-reference.html'),
  '<!doctype html><html><head><meta charset="utf-8"><title>Static</title></head><body><h1>Sign in</h1><p>A static page.</p></body></html>',
);
// The floor: React alone drawing one heading with the interface's stylesheet.
const dropReactReference = await addReactReference(dist);
const signIn: Paint[] = [];
const statics: number[] = [];
const bareReact: number[] = [];
try {
  for (let i = 0; i < paintRounds; i++) {
    signIn.push(await firstPaint(`${origin}/`, 'Sign in'));
    statics.push((await firstPaint(`${origin}/static-reference.html`)).paintMs);
    bareReact.push((await firstPaint(`${origin}/react-reference.html`, 'Sign in')).paintMs);
  }
} finally {
  // The e2e build is shared with the tests: the reference pages leave it again.
  rmSync(path.join(dist, 'static-reference.html'), { force: true });
  dropReactReference();
}
const bareReactPaint = median(bareReact);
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
  console.log(scrollCounts(year));
}
console.log(`start: sign-in first paint = ${signInPaint.toFixed(0)} ms; static page ${staticPaint.toFixed(0)} ms`);
console.log(
  `start: bare React page first paint = ${bareReactPaint.toFixed(0)} ms; bare React / static page ${(bareReactPaint / staticPaint).toFixed(2)}, sign-in / bare React ${(signInPaint / bareReactPaint).toFixed(2)}`,
);
if (small && year) {
  console.log(`scale: open Done 7,000 / 70 rows = ${(year.doneMs / small.doneMs).toFixed(2)}`);
  console.log(`scale: open Done, longest task = ${year.doneLongestTaskMs.toFixed(0)} ms`);
  console.log(`scale: scroll Tasks 3,000 rows / plain rows, frames over 16.7 ms = ${scrollRatio(year).toFixed(2)}`);
}
console.log(`start: sign-in first paint / static page = ${(signInPaint / staticPaint).toFixed(2)}`);
console.log(`start: first screen JavaScript = ${scriptKb.toFixed(0)} KB`);
