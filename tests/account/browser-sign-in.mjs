// Drives the browser build in Debian's Chromium against the local service at
// SERVICE_ORIGIN: the start-up script sent compressed, the sign-in page
// drawn before the rest of the interface has loaded, e-mail link sign-in end
// to end, reload, requests of another page of the same site, desktop
// hand-off page while another tab holds the database, sign-out, a link
// opened while a page that no longer answers still holds the database, and
// a sign-in over storage a closed page left half made.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, launchChromiumBrowser } from '../support/chromium.mjs';
import { signInByEmailLink, skipOnboarding } from './browser-steps.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const email = `browser-${Date.now()}@example.com`;
const profile = mkdtempSync(path.join(tmpdir(), 'quillory-chromium-'));

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const context = await launchChromium(profile);
// Another page of the same site (another port of this host): the browser
// sends the session cookie along with its requests to the service.
const otherSite = createServer((_req, res) =>
  res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>Other</title>'),
);
await new Promise((resolve) => otherSite.listen(0, '127.0.0.1', resolve));
const otherOrigin = `http://127.0.0.1:${otherSite.address().port}`;

const outside = [];
context.on('request', (req) => {
  const url = new URL(req.url());
  if (url.origin !== origin && url.origin !== otherOrigin && !['data:', 'blob:', 'quillory:'].includes(url.protocol))
    outside.push(req.url());
});
// Pictures of a sign-in screen at three widths, light and dark.
async function screenshots(p, name) {
  for (const theme of ['light', 'dark']) {
    await p.emulateMedia({ colorScheme: theme });
    await p.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    for (const width of [800, 1280, 1920]) {
      await p.setViewportSize({ width, height: 900 });
      await p.screenshot({ path: path.join(repo, `artifacts/${name}-${width}-${theme}.png`) });
    }
  }
  await p.emulateMedia({ colorScheme: null });
  await p.evaluate(() => delete document.documentElement.dataset.theme);
}

const renew = (p) =>
  p.evaluate(
    async () =>
      (
        await fetch('/auth/refresh', {
          method: 'POST',
          credentials: 'include',
          headers: { 'content-type': 'application/json' },
          body: '{}',
        })
      ).status,
  );

/** The build's larger files come compressed to a browser that accepts it: the start-up script in Brotli. */
async function startUpScriptCompressed() {
  const browser = await launchChromiumBrowser();
  try {
    const page = await browser.newPage();
    const startUp = page.waitForResponse((r) => new URL(r.url()).pathname.startsWith('/assets/startup-'));
    await page.goto(origin + '/');
    const headers = await (await startUp).allHeaders();
    check(
      headers['content-encoding'] === 'br' && headers['vary'] === 'Accept-Encoding',
      `the start-up script came without Brotli: ${JSON.stringify(headers)}`,
    );
  } finally {
    await browser.close();
  }
}

/**
 * The sign-in page as the first script draws it, with every later script
 * held back: an address typed and Enter pressed there are kept, and sent by
 * the real page once it has loaded.
 */
async function signInBeforeTheRestHasLoaded() {
  const entry = (await (await fetch(origin + '/')).text()).match(/<script type="module"[^>]* src="([^"]+)"/)?.[1];
  check(entry !== undefined, 'the start page names no script');
  const browser = await launchChromiumBrowser();
  try {
    const early = await browser.newPage();
    early.on('pageerror', (e) => console.error('page error:', e.message));
    const held = [];
    let release, heldOne;
    const released = new Promise((resolve) => (release = resolve));
    const asked = new Promise((resolve) => (heldOne = resolve));
    await early.route(
      (url) => url.origin === origin && url.pathname.startsWith('/assets/') && url.pathname.endsWith('.js') && url.pathname !== entry,
      async (route) => {
        held.push(route.request().url());
        heldOne();
        await released;
        await route.continue();
      },
    );
    const sent = [];
    early.on('request', (req) => {
      if (req.method() === 'POST' && new URL(req.url()).pathname === '/auth/magic-link') sent.push(req.postDataJSON());
    });
    const address = `early-${Date.now()}@example.com`;
    await early.goto(origin + '/');
    await early.getByRole('heading', { name: 'Sign in' }).waitFor();
    // The rest is asked for once the page has painted, and held.
    await asked;
    check(!held.some((url) => new URL(url).pathname === entry), 'the first script was held');
    check(await early.getByRole('button', { name: 'Email me a link' }).isDisabled(), 'the early submit is on with no address');
    await early.getByLabel('Email').fill(address);
    await early.getByLabel('Email').press('Enter');
    check(new URL(early.url()).search === '' && new URL(early.url()).pathname === '/', `the early form left the page: ${early.url()}`);
    check(sent.length === 0, 'the early page sent the address itself');
    await early.screenshot({ path: path.join(repo, 'artifacts/sign-in-early.png') });

    release();
    await early.getByRole('heading', { name: 'Check your email' }).waitFor();
    check((await early.locator('.sign-in-text strong').textContent()) === address, 'the sent view does not show the typed address');
    check(sent.length === 1 && sent[0].email === address, `the link was asked for ${sent.length} times`);
    const mail = await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(address)}`)).json();
    check(typeof mail.link === 'string', 'no link was mailed to the address typed early');

    // When the rest never arrives, the early page gives way to the failure screen.
    const stranded = await browser.newPage();
    await stranded.route(
      (url) => url.origin === origin && url.pathname.startsWith('/assets/startup-'),
      (route) => route.abort(),
    );
    await stranded.goto(origin + '/');
    await stranded.getByRole('alert').getByRole('heading', { name: 'Quillory could not start' }).waitFor();
  } finally {
    await browser.close();
  }
}

/**
 * A page closed while its database worker was first making the pool of
 * storage files leaves fewer files than the database needs: the next page
 * signs in and writes all the same.
 */
async function signInOverAHalfMadeStorage() {
  const browser = await launchChromiumBrowser();
  try {
    const fresh = await browser.newPage();
    fresh.on('pageerror', (e) => console.error('page error:', e.message));
    await fresh.goto(origin + '/assets/a-page-of-this-site');
    await fresh.evaluate(async () => {
      const storage = await navigator.storage.getDirectory();
      const pool = await storage.getDirectoryHandle('.opfs-sahpool', { create: true });
      const files = await pool.getDirectoryHandle('.opaque', { create: true });
      await files.getFileHandle('left-by-a-closed-page', { create: true });
    });
    await signInByEmailLink(fresh, origin, `half-made-${Date.now()}@example.com`);
    await fresh.waitForURL((url) => url.pathname === '/onboarding');
    await fresh.getByRole('textbox', { name: 'Area name' }).fill('Home');
    await fresh.getByRole('button', { name: 'Create area' }).click();
    await fresh.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Home' }).waitFor();
  } finally {
    await browser.close();
  }
}

try {
  await startUpScriptCompressed();
  await signInBeforeTheRestHasLoaded();
  await signInOverAHalfMadeStorage();
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(origin + '/');
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
  check(await page.getByRole('button', { name: 'Email me a link' }).isDisabled(), 'submit is enabled with no address');

  await page.getByLabel('Email').fill(`  ${email} `);
  await page.getByRole('button', { name: 'Email me a link' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  check((await page.locator('.sign-in-text strong').textContent()) === email, 'the sent view does not show the trimmed address');

  const mail = await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`)).json();
  const link = new URL(mail.link);
  check(
    link.origin === origin && link.pathname === '/auth/callback' && !link.searchParams.has('client'),
    `unexpected link ${link.pathname}`,
  );

  // The link opens in a new tab while this one holds the database: that tab
  // signs in, and this one follows.
  const linkTab = await context.newPage();
  await linkTab.goto(link.href);
  await linkTab.getByText('You are signed in. Continue in your other Quillory tab; you can close this one.').waitFor();
  await screenshots(linkTab, 'sign-in-other-tab');
  await linkTab.close();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await skipOnboarding(page);
  await page.goto(origin + '/today');
  await page.getByRole('navigation', { name: 'Main' }).waitFor();

  // A reload keeps the sign-in; the account page loads the address through the session cookie.
  await page.reload();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await page.goto(origin + '/settings/account');
  await page.locator('.account-email').getByText(email).waitFor();
  const cookies = await context.cookies();
  const session = cookies.find((c) => c.name === 'quillory_session');
  check(session && session.httpOnly && session.sameSite === 'Strict', 'the session cookie is not HttpOnly and Strict');
  check(!(await page.evaluate(() => document.cookie)).includes('quillory_session'), 'the page can read the session cookie');

  // That other page sends what a page may send anywhere without asking (a
  // plain-text body): neither a sign-out nor a renewal happens.
  const other = await context.newPage();
  await other.goto(otherOrigin + '/');
  await other.evaluate(async (service) => {
    for (const p of ['/auth/logout', '/auth/refresh'])
      await fetch(service + p, { method: 'POST', mode: 'no-cors', credentials: 'include', body: '{}' });
  }, origin);
  await other.close();
  check((await renew(page)) === 200, 'a page of another origin ended or used the session');

  // The page that hands a desktop sign-in on works while this tab holds the database.
  const handoff = await context.newPage();
  await handoff.goto(`${origin}/auth/callback?token=abc&client=desktop`, { waitUntil: 'commit' });
  await handoff.getByRole('heading', { name: 'Opening Quillory' }).waitFor();
  await handoff.getByRole('button', { name: 'Open Quillory' }).waitFor();
  await handoff.close();

  // A used link, opened again, says it is invalid (single use) once signed out; first sign out.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByText('Data on this device will be deleted. Your data stays on your other devices.').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  const refresh = await renew(page);
  check(refresh === 401, `the session still renews after sign-out (${refresh})`);
  await page.goto(link.href);
  await page.getByText('This link is invalid or expired. Request a new one.').waitFor();

  // Identity provider (the development provider): approve, back through the callback, signed in.
  await page.goto(origin + '/');
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByRole('heading', { name: 'Sign in with Google' }).waitFor();
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Approve' }).click();
  // Signed in, the page lands on Today (a new account is then offered onboarding).
  await page.waitForURL((url) => url.origin === origin && ['/today', '/onboarding'].includes(url.pathname));
  await skipOnboarding(page);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await page.goto(origin + '/settings/account');
  await page.locator('.account-email').getByText(email).waitFor();

  // A sign-in link opened while the database lock is still held by a page
  // that no longer answers for it (one that is closing, on a slow machine):
  // the tab waits for the lock instead of pointing at another tab that does
  // not exist, and signs in itself once the lock comes free.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Email me a link' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  const again = new URL((await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`)).json()).link);
  const closing = await context.newPage();
  await closing.goto(origin + '/assets/a-page-that-is-closing');
  await closing.evaluate(() => {
    window.__asked = 0;
    new BroadcastChannel('quillory-local-database').onmessage = () => (window.__asked += 1);
    // Queued behind the tab that holds it now, so it holds the lock next.
    void navigator.locks.request('quillory-local-database', () => new Promise(() => {}));
  });
  await page.goto(again.href);
  await closing
    .waitForFunction(() => window.__asked > 0)
    .catch(() => {
      throw new Error('the link tab never asked whether another tab holds the database');
    });
  check(!(await page.getByText('Continue in your other Quillory tab').count()), 'a tab that does not exist was named');
  await page.getByRole('status').getByText('Signing you in…').waitFor();
  await screenshots(page, 'sign-in-waiting-for-database');
  await closing.close();
  await page.waitForURL((url) => url.origin === origin && ['/today', '/onboarding'].includes(url.pathname));
  await skipOnboarding(page);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();

  check(outside.length === 0, `requests left the local service: ${outside.join(', ')}`);
  console.log('browser sign-in: ok');
} finally {
  await context.close();
  otherSite.close();
  rmSync(profile, { recursive: true, force: true });
}
