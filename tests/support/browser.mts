// Browser sessions for the end-to-end scripts and benchmarks that run the
// browser build in Debian's Chromium against the local service (started with
// test token minting on, SERVICE_ORIGIN set): a device in Node that shares
// the account, and signed-in browser profiles (each one another device).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './chromium.mjs';
import { createTestDevice, type TestWindow } from '../integration/support/device';
import { mintAccess } from './mint.mjs';

export interface BrowserSession {
  readonly origin: string;
  readonly email: string;
  /** Run in reverse order by `close`. */
  readonly cleanups: (() => Promise<void> | void)[];
  readonly pages: Page[];
  close(): Promise<void>;
}

export function browserSession(emailPrefix: string): BrowserSession {
  const origin = process.env.SERVICE_ORIGIN;
  if (!origin) throw new Error('SERVICE_ORIGIN is not set');
  const cleanups: (() => Promise<void> | void)[] = [];
  return {
    origin,
    email: `${emailPrefix}-${Date.now()}@example.com`,
    cleanups,
    pages: [],
    async close() {
      for (const cleanup of cleanups.reverse()) await cleanup();
    },
  };
}

const mint = (session: BrowserSession, deviceId: string) =>
  mintAccess(session.origin, { email: session.email, deviceId, ttlMs: 10 * 60_000 });

/** A device in Node on the session's account, its window's engine started. */
export async function startNodeDevice(session: BrowserSession): Promise<TestWindow> {
  const { userId } = await mint(session, 'node-device');
  const socket = session.origin.replace(/^http/, 'ws');
  const device = await createTestDevice({
    deviceId: 'node-device',
    actor: userId,
    url: async () => `${socket}/sync?access_token=${encodeURIComponent((await mint(session, 'node-device')).accessToken)}`,
  });
  session.cleanups.push(() => device.stop());
  const window = await device.openWindow();
  await window.engine.start();
  return window;
}

/** A fresh Chromium profile signed in through the service's development identity provider. */
export async function openProfile(
  session: BrowserSession,
  name: string,
  viewport = { width: 1280, height: 820 },
  options: { headless?: boolean } = {},
): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const profile = mkdtempSync(path.join(tmpdir(), `quillory-${name}-`));
  // A browser with a window (headless false, on the test's display) has the
  // browser's own find bar.
  const context = await launchChromium(profile, {
    viewport,
    ...options,
  });
  session.cleanups.push(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  // The account already has an area (made by the Node device): a profile is
  // never sent to the first-run page. (The redirect can fire on the first
  // catch-up before the areas it brought are read, which is not what these
  // scripts test.)
  await context.addInitScript("localStorage.setItem('quillory.onboarded', '1')");
  const page = context.pages()[0] ?? (await context.newPage());
  session.pages.push(page);
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${session.origin}/`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByLabel('Email').fill(session.email);
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return { context, page, errors };
}

/** The note editor's body. */
export const noteBody = (page: Page) => page.getByRole('textbox', { name: 'Note body' });

/** Pastes HTML (and its plain text) into the note body, as the clipboard would. */
export async function pasteIntoNote(page: Page, html: string, plain: string): Promise<void> {
  await page.evaluate(
    ([html, plain]) => {
      const data = new DataTransfer();
      data.setData('text/html', html);
      data.setData('text/plain', plain);
      const target = document.querySelector('[aria-label="Note body"]')!;
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    },
    [html, plain],
  );
}

/**
 * A long note of mixed blocks, as HTML the editor reads: headings of three
 * levels, checklists, toggles, small tables, and paragraphs of one to a few
 * lines. Block i's text holds "Block i", so a block can be found by text.
 */
export function mixedNoteHtml(blocks: number): { html: string } {
  const parts: string[] = [];
  const words = (i: number) => ' and some words of text'.repeat(1 + (i % 7) * 3);
  for (let i = 0; i < blocks; i += 1) {
    switch (i % 10) {
      case 1:
        parts.push(`<h${1 + (i % 3)}>Block ${i} heading</h${1 + (i % 3)}>`);
        break;
      case 3:
        parts.push(
          `<ul data-type="taskList"><li data-type="taskItem" data-checked="${i % 4 === 0}"><p>Block ${i} checklist item</p></li></ul>`,
        );
        break;
      case 5:
        parts.push(
          `<div data-type="details"><summary>Block ${i} toggle</summary><div data-type="detailsContent"><p>Inside ${i}</p></div></div>`,
        );
        break;
      case 7:
        parts.push(
          `<table><tr><th><p>Block ${i} A</p></th><th><p>B</p></th></tr><tr><td><p>x</p></td><td><p>y${words(i)}</p></td></tr></table>`,
        );
        break;
      default:
        parts.push(`<p>Block ${i} paragraph${words(i)}</p>`);
    }
  }
  return { html: parts.join('') };
}
