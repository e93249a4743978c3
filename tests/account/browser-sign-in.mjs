// Drives the browser build in Debian's Chromium against the local service at
// SERVICE_ORIGIN: e-mail link sign-in end to end, reload, desktop hand-off
// page while another tab holds the database, sign-out.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const email = `browser-${Date.now()}@example.com`;
const profile = mkdtempSync(path.join(tmpdir(), 'quillory-chromium-'));

// A new account is sent to the first-run page once the window has caught up
// with the service; skipping it lands on Today.
async function skipOnboarding(page) {
  await page.waitForURL((url) => url.pathname === '/onboarding');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname === '/today');
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
});
const outside = [];
context.on('request', (req) => {
  const url = new URL(req.url());
  if (url.origin !== origin && !['data:', 'blob:', 'quillory:'].includes(url.protocol)) outside.push(req.url());
});

try {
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
  check(link.origin === origin && link.pathname === '/auth/callback' && !link.searchParams.has('client'), `unexpected link ${link.pathname}`);

  // The link opens in a new tab while this one holds the database: that tab
  // signs in, and this one follows.
  const linkTab = await context.newPage();
  await linkTab.goto(link.href);
  await linkTab.getByText('You are signed in. Continue in your other Quillory tab; you can close this one.').waitFor();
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
  const refresh = await page.evaluate(async () => (await fetch('/auth/refresh', { method: 'POST', credentials: 'include', body: '{}' })).status);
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

  check(outside.length === 0, `requests left the local service: ${outside.join(', ')}`);
  console.log('browser sign-in: ok');
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
