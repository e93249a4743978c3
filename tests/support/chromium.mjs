// Debian's Chromium (/usr/bin/chromium) through playwright-core, launched the
// same way by every browser test, journey and benchmark: headless, no
// sandbox (tests run as root), no GPU, and none of the browser's own
// background traffic.
import { chromium } from 'playwright-core';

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
export const launchChromium = (profile, options = {}) => chromium.launchPersistentContext(profile, { ...launchOptions, ...options });

/**
 * A browser without a profile, for contexts of its own.
 * @returns {Promise<import('playwright-core').Browser>}
 */
export const launchChromiumBrowser = () => chromium.launch(launchOptions);
