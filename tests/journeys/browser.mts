// What the journeys do in Debian's Chromium against the local service at
// SERVICE_ORIGIN: open a browser with its own profile, sign in, wait with a
// deadline, and audit and photograph a screen in both appearances.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium } from '../support/chromium.mjs';
import { scaled } from '../support/wait';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const origin = process.env.SERVICE_ORIGIN ?? '';
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const screensDir = path.join(process.env.ARTIFACTS ?? path.join(root, 'artifacts'), 'screens');
mkdirSync(screensDir, { recursive: true });

export function check(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}
export const pass = (what: string) => console.log(`ok: ${what}`);

export { scaled, waitUntil } from '../support/wait';

export interface Browser {
  context: BrowserContext;
  page: Page;
  /** Uncaught errors of the page, checked at the end of a journey. */
  errors: string[];
  close: () => Promise<void>;
}

export async function openBrowser(
  options: { zone?: string; now?: number; viewport?: { width: number; height: number } } = {},
): Promise<Browser> {
  const profile = mkdtempSync(path.join(tmpdir(), 'quillory-journey-'));
  const context = await launchChromium(profile, {
    viewport: options.viewport ?? { width: 1280, height: 820 },
    locale: 'en-GB',
    acceptDownloads: true,
    ...(options.zone ? { timezoneId: options.zone } : {}),
  });
  if (options.now !== undefined) await context.clock.setFixedTime(options.now);
  // Every wait of a step (for an element, a navigation) gets the machine's deadline.
  context.setDefaultTimeout(scaled(30_000));
  const page = context.pages()[0] ?? (await context.newPage());
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return {
    context,
    page,
    errors,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Signs in through the service's development provider; ends on the first-run page or Today. */
export async function signInWithProvider(page: Page, email: string): Promise<void> {
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
}

/** Goes to an address inside the app as the router hears it (no reload). */
export async function go(page: Page, pathname: string): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, pathname);
  await page.waitForURL((url) => url.pathname === pathname);
}

const axeSource = readFileSync(path.join(root, 'node_modules/axe-core/axe.min.js'), 'utf8');

/** Serious and critical axe-core findings on the page as it stands, one line each. */
async function auditFindings(page: Page): Promise<string[]> {
  // Loaded through the debugging channel: the page's security policy allows no inline script.
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (
      globalThis as unknown as {
        axe: {
          run: (
            context: Document,
            options: object,
          ) => Promise<{
            violations: { id: string; impact: string; help: string; nodes: { target: string[]; failureSummary?: string }[] }[];
          }>;
        };
      }
    ).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map(
        (v) =>
          `${v.id} (${v.impact}): ${v.help}: ${v.nodes.map((n) => `${n.target.join(' ')}${n.failureSummary ? ` [${n.failureSummary.replace(/\s+/g, ' ')}]` : ''}`).join('; ')}`,
      );
  });
}

/**
 * Audits the screen as it stands in light and in dark appearance (the theme
 * follows the system's here) and saves a picture of each under
 * artifacts/screens/<name>-<scheme>.png. Returns the findings, named by screen.
 */
export async function auditScreen(page: Page, name: string): Promise<string[]> {
  const findings: string[] = [];
  // The pointer rests in the window's corner, so no row shows its hover as if it were current.
  const size = page.viewportSize();
  if (size) await page.mouse.move(size.width - 2, size.height - 2);
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    // Two frames: the new appearance is painted, transitions have started from it.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot({ path: path.join(screensDir, `${name}-${scheme}.png`), animations: 'disabled' });
    for (const finding of await auditFindings(page)) findings.push(`${name} (${scheme}): ${finding}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  return findings;
}
