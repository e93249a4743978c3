// Steps of a person using the browser build on a scale-fixture account, in
// Debian's Chromium: shared by the scale test and the scale benchmark. The
// page must come from the end-to-end build (it hands over its database and
// sync engine) served by the local service at `origin`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium } from '../support/chromium.mjs';
import { scaleNow, scaleZone, type FixtureWrite } from './fixture';
import { scaled } from '../support/wait';

interface ScaleBrowser {
  readonly context: BrowserContext;
  readonly page: Page;
  readonly errors: string[];
  close(): Promise<void>;
}

/** A fresh Chromium profile with the clock fixed at the fixture's "now". */
export async function openScaleBrowser(): Promise<ScaleBrowser> {
  const profile = mkdtempSync(path.join(tmpdir(), 'quillory-scale-chromium-'));
  const context = await launchChromium(profile, {
    timezoneId: scaleZone,
    locale: 'en-GB',
    viewport: { width: 1280, height: 800 },
  });
  // tsx keeps function names with a helper that page.evaluate's copies of
  // these functions call; the page gets a stand-in. The browser's own
  // animation frames are kept aside before the fixed clock replaces them with
  // timers, for measures of the frames the page really draws.
  await context.addInitScript(
    'globalThis.__name = (f) => f; globalThis.__browserAnimationFrame = globalThis.requestAnimationFrame.bind(globalThis);',
  );
  const page = context.pages()[0] ?? (await context.newPage());
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.clock.setFixedTime(new Date(scaleNow));
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Rows per synced table of a set of fixture writes. */
export function countsOf(writes: readonly FixtureWrite[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const w of writes) counts[w.table] = (counts[w.table] ?? 0) + 1;
  return counts;
}

async function tableCounts(page: Page, tables: readonly string[]): Promise<Record<string, number>> {
  return page.evaluate(async (names) => {
    const db = (globalThis as unknown as { __quilloryTestDatabase?: { query(sql: string): Promise<{ n: number }[]> } })
      .__quilloryTestDatabase;
    const out: Record<string, number> = {};
    if (!db) return out;
    for (const name of names) out[name] = (await db.query(`SELECT count(*) AS n FROM ${name}`))[0]!.n;
    return out;
  }, tables);
}

/**
 * Signs into the account of `email` by its e-mail link and waits until the
 * device holds at least `expected` rows of each table. Returns the catch-up's
 * time in milliseconds: from the moment the signed-in page made its sync
 * engine until the engine is idle with every row stored.
 */
export async function signInAndCatchUp(page: Page, origin: string, email: string, expected: Record<string, number>): Promise<number> {
  await page.goto(origin + '/');
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Email me a link' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  const mail = (await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`)).json()) as { link: string };
  await page.goto(mail.link);
  await page.waitForFunction(() => (globalThis as unknown as { __quilloryTestSync?: unknown }).__quilloryTestSync !== undefined, null, {
    timeout: scaled(60_000),
    polling: 20,
  });
  const started = Date.now();
  // Watch the engine, not the database: a count on every poll would queue
  // behind the catch-up it measures.
  const tables = Object.keys(expected);
  const deadline = started + scaled(900_000);
  for (;;) {
    const idle = await page.evaluate(
      () => (globalThis as unknown as { __quilloryTestSync?: { status(): string } }).__quilloryTestSync?.status() === 'idle',
    );
    if (idle) {
      const counts = await tableCounts(page, tables);
      if (tables.every((t) => (counts[t] ?? 0) >= expected[t]!)) break;
    }
    if (Date.now() > deadline)
      throw new Error(`catch-up did not finish: ${JSON.stringify(await tableCounts(page, tables))} of ${JSON.stringify(expected)}`);
    await page.waitForTimeout(100);
  }
  const took = Date.now() - started;
  if (new URL(page.url()).pathname === '/onboarding') await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname !== '/onboarding' && !url.pathname.startsWith('/auth'));
  return took;
}

/** The list row whose text starts with `title` (and not a longer number). */
export function listRow(page: Page, title: string) {
  return page.getByRole('main').locator('.item-row', { hasText: new RegExp(`^${title}(?!\\d)`) });
}

/**
 * Waits until every row in sight in the page's scroll area has loaded (a list
 * that loads rows as they come near shows empty ones meanwhile). Rows outside
 * it are left alone: the row that holds the focus stays drawn while scrolled
 * away, and need not load there.
 */
export async function drawnRowsLoaded(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const scroller = document.querySelector('main .page-scroll');
      if (!scroller) return document.querySelector('main [data-loading]') === null;
      const view = scroller.getBoundingClientRect();
      return [...document.querySelectorAll('main [data-loading]')].every((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom <= view.top || box.top >= view.bottom;
      });
    },
    null,
    { polling: 'raf' },
  );
}

/**
 * Scrolls the page's list from the top until the row of `title` is drawn (the
 * lists draw only the rows near the visible part), two frames after each step.
 * The jump to the top is drawn before the first look too: a row near the top,
 * looked for while the window still stood where the last search left it,
 * would otherwise be passed by the first step down.
 */
export async function revealRow(page: Page, title: string): Promise<void> {
  await page.evaluate(async () => {
    document.querySelector('main .page-scroll')!.scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  for (;;) {
    await drawnRowsLoaded(page);
    if ((await listRow(page, title).count()) > 0) return listRow(page, title).first().waitFor();
    const atEnd = await page.evaluate(async () => {
      const scroller = document.querySelector('main .page-scroll')!;
      const end = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
      scroller.scrollBy(0, 400);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return end;
    });
    if (atEnd) throw new Error(`no row "${title}" anywhere in the list`);
  }
}

/** Goes to a page by its link in the sidebar, without reloading. */
export async function openPage(page: Page, name: string): Promise<void> {
  await page.getByRole('navigation').getByRole('link', { name, exact: true }).click();
  await page.getByRole('heading', { name, exact: true }).first().waitFor();
}

/**
 * Ticks the task with this title in the list on screen: milliseconds from
 * the click until its row shows it done or has left the list.
 */
export async function tick(page: Page, title: string): Promise<number> {
  return page.evaluate(async (label) => {
    const find = () =>
      [...document.querySelectorAll('[aria-label]')].find((e) => e.getAttribute('aria-label') === label) as HTMLElement | undefined;
    const box = find();
    if (!box) throw new Error(`no checkbox "${label}" on the page`);
    const started = performance.now();
    box.click();
    await new Promise<void>((resolve) => {
      const check = () => {
        const now = find();
        if (!now || now.getAttribute('aria-checked') === 'true' || (now as HTMLInputElement).checked === true) resolve();
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    return performance.now() - started;
  }, `Complete ${title}`);
}

/** Quick add by its shortcut: milliseconds from Enter until the dialog has closed. */
export async function quickAdd(page: Page, text: string): Promise<number> {
  await page.keyboard.press('c');
  const field = page.getByRole('textbox', { name: 'Quick add' });
  await field.waitFor();
  await field.fill(text);
  await page.evaluate(() => {
    const scope = globalThis as unknown as { __quickAddEnter?: number };
    scope.__quickAddEnter = undefined;
    document.addEventListener(
      'keydown',
      (event) => {
        if (event.key === 'Enter') scope.__quickAddEnter = performance.now();
      },
      { capture: true, once: true },
    );
  });
  await field.press('Enter');
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const check = () => {
          const open = document.querySelector('[aria-label="Quick add"]');
          const started = (globalThis as unknown as { __quickAddEnter?: number }).__quickAddEnter;
          if (!open && started !== undefined) resolve(performance.now() - started);
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
  );
}

/** One task written through the page's sync engine: milliseconds until the write settles. */
export async function writeOneTask(page: Page, id: string, title: string): Promise<number> {
  return page.evaluate(
    async ({ id, title, now }) => {
      const sync = (globalThis as unknown as { __quilloryTestSync?: { write(w: unknown[]): Promise<unknown> } }).__quilloryTestSync;
      if (!sync) throw new Error('the page hands over no sync engine (not the end-to-end build?)');
      const started = performance.now();
      await sync.write([{ table: 'tasks', row: { id, created_at: now, updated_at: now, title } }]);
      return performance.now() - started;
    },
    { id, title, now: scaleNow },
  );
}

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

/** Milliseconds until an opened page has drawn its rows, and the longest task meanwhile. */
export interface PageOpen {
  ms: number;
  longestTaskMs: number;
}

/**
 * Goes to `path` inside the running page (as its links do, without reloading)
 * and measures until the page has settled: from the navigation to the last
 * change it made to the main area, once its reads are done and nothing has
 * changed there for a while. A page that draws a frame first and its rows
 * later is measured until the rows.
 */
export async function openPath(page: Page, path: string): Promise<PageOpen> {
  return page.evaluate(async (path) => {
    const scope = globalThis as unknown as { __quilloryTestDatabase: { whenIdle?(): Promise<void> } };
    const main = document.querySelector('main');
    if (!main) throw new Error('no main area on the page');
    const longTasks: PerformanceEntry[] = [];
    const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries()));
    observer.observe({ type: 'longtask' });
    let lastChange = performance.now();
    const changes = new MutationObserver(() => (lastChange = performance.now()));
    changes.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    const started = performance.now();
    history.pushState(history.state, '', path);
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    const quietMs = 300;
    for (;;) {
      await scope.__quilloryTestDatabase.whenIdle?.();
      await new Promise((resolve) => setTimeout(resolve, 50));
      if (location.pathname === path && performance.now() - lastChange >= quietMs) break;
    }
    changes.disconnect();
    observer.takeRecords().forEach((e) => longTasks.push(e));
    observer.disconnect();
    const during = longTasks.filter((e) => e.startTime + e.duration >= started);
    return { ms: lastChange - started, longestTaskMs: Math.max(0, ...during.map((e) => e.duration)) };
  }, path);
}

/**
 * The title of the first open task in the page's list, scrolled into sight
 * (a page may list its events first): the list is scrolled from the top
 * until a row's tick box is drawn.
 */
export async function firstOpenTaskTitle(page: Page): Promise<string> {
  await page.evaluate(async () => {
    document.querySelector('main .page-scroll')!.scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  for (;;) {
    await drawnRowsLoaded(page);
    const found = await page.evaluate(async () => {
      const box = [...document.querySelectorAll('main [aria-label^="Complete Open task"]')].find(
        (e) => e.getAttribute('aria-checked') !== 'true' && (e as HTMLInputElement).checked !== true,
      );
      if (box) return { label: box.getAttribute('aria-label') };
      const scroller = document.querySelector('main .page-scroll')!;
      const end = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
      scroller.scrollBy(0, 400);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return { end };
    });
    if (found.label) return found.label.slice('Complete '.length);
    if (found.end) throw new Error('no open task to tick anywhere in the list');
  }
}
