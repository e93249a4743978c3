// Debian's Chromium (/usr/bin/chromium) through playwright-core, launched the
// same way by every browser test, journey and benchmark: headless, no
// sandbox (tests run as root), no GPU, and none of the browser's own
// background traffic.
import { chromium } from 'playwright-core';

const factor = Number(process.env.QUILLORY_TEST_SLOWDOWN);
const slowdown = Number.isFinite(factor) && factor > 0 ? factor : 1;

const launchOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
};

/**
 * A browser with its profile in the folder `profile`; `options` are
 * playwright's context options (viewport, locale, timezoneId, ...).
 * @param {string} profile
 * @param {import('playwright-core').BrowserContextOptions} [options]
 * @returns {Promise<import('playwright-core').BrowserContext>}
 */
export async function launchChromium(profile, options = {}) {
  const context = await chromium.launchPersistentContext(profile, { ...launchOptions, ...options });
  // Playwright's own deadline for each step, scaled like every other wait of the tests.
  context.setDefaultTimeout(30_000 * slowdown);
  return context;
}

/**
 * A browser without a profile, for contexts of its own.
 * @returns {Promise<import('playwright-core').Browser>}
 */
export const launchChromiumBrowser = () => chromium.launch(launchOptions);
