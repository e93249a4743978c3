// What the sign-in pages say when things go wrong, in Debian's Chromium
// against the real local service (started and stopped here): a service that
// does not answer (stopped under a loaded page, then started again), a service
// that refuses more links (429 with Retry-After), a sign-in declined at the
// identity provider, a used link opened again in a signed-in tab, an address
// checked before it is sent, the sent view across a reload, and a long address
// on a narrow screen.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';
import { skipOnboarding } from './browser-steps.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(path.join(tmpdir(), 'quillory-errors-'));

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** The local service on `port` with this test's data folder; resolves once it listens. */
async function startService(port) {
  const child = spawn(process.execPath, [path.join(repo, 'node_modules/tsx/dist/cli.mjs'), path.join(repo, 'service/src/main.ts')], {
    env: { ...process.env, QUILLORY_SERVICE_PORT: String(port), QUILLORY_SERVICE_DATA: path.join(work, 'data') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  await new Promise((resolve, reject) => {
    const seen = (chunk) => {
      output += chunk;
      if (output.includes('listening on')) resolve();
    };
    child.stdout.on('data', seen);
    child.stderr.on('data', seen);
    child.once('exit', (code) => reject(new Error(`the service ended with ${code}:\n${output}`)));
  });
  return {
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

const port = await freePort();
const origin = `http://127.0.0.1:${port}`;
let service = await startService(port);
const context = await launchChromium(path.join(work, 'profile'));

const unreachable = `Can't reach the Quillory service at ${origin}.`;
const linkRequests = [];

try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('request', (req) => {
    if (new URL(req.url()).pathname === '/auth/magic-link') linkRequests.push(req.postData());
  });
  const alert = page.locator('form.sign-in [role="alert"]');
  const emailField = page.getByLabel('Email');
  const submit = page.getByRole('button', { name: 'Email me a link' });

  // --- the service stops under a loaded page
  await page.goto(`${origin}/auth/callback?error=oauth_failed`);
  await page.getByRole('heading', { name: 'Could not sign in' }).waitFor();
  await service.stop();
  await page.getByRole('button', { name: 'Back to sign in' }).click();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  const reason = page.locator('.sign-in-unavailable');
  await reason.waitFor();
  check(
    (await reason.textContent()) === `Signing in with Google or Apple is unavailable: ${unreachable}`,
    `provider reason: ${await reason.textContent()}`,
  );
  for (const name of ['Continue with Google', 'Continue with Apple']) {
    const button = page.getByRole('button', { name });
    check(await button.isDisabled(), `${name} is not switched off`);
    check((await button.getAttribute('aria-describedby')) === (await reason.getAttribute('id')), `${name} does not point at its reason`);
  }
  await emailField.fill('down@example.com');
  await submit.click();
  await alert.waitFor();
  check(
    (await alert.textContent()) === `${unreachable} Try again in a moment.`,
    `link request while stopped: ${await alert.textContent()}`,
  );
  // A link opened while the service is stopped.
  await page.evaluate(() => {
    history.pushState(null, '', '/auth/callback?token=anything');
    window.dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.getByText(`${unreachable} Open the link again in a moment.`).waitFor();
  await page.goBack();
  await page.getByRole('heading', { name: 'Sign in' }).waitFor();
  await page.screenshot({ path: path.join(repo, 'artifacts/sign-in-service-stopped.png') });
  await page.goForward();
  console.log('ok: a stopped service is named by its address, and the provider buttons say why they are off');

  // --- started again: the page offers the providers once more and sends the link
  service = await startService(port);
  await page.getByRole('button', { name: 'Back to sign in' }).click();
  await emailField.fill('back@example.com');
  await submit.click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  await page.getByRole('button', { name: 'Use a different email' }).click();
  await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
  check(await page.getByRole('button', { name: 'Continue with Google' }).isEnabled(), 'the providers stay off once the service is back');
  console.log('ok: once the service is back, the link is sent and the providers are offered');

  // --- the address is checked in the page first
  const before = linkRequests.length;
  await emailField.fill('ada@example');
  await submit.click();
  await alert.waitFor();
  check((await alert.textContent()) === 'Enter a valid email address.', `invalid address: ${await alert.textContent()}`);
  check((await emailField.getAttribute('aria-invalid')) === 'true', 'the field is not marked invalid');
  check(
    (await emailField.getAttribute('aria-describedby')) === (await alert.getAttribute('id')),
    'the field does not point at its problem',
  );
  check(await emailField.evaluate((e) => e === document.activeElement), 'the invalid field does not have the focus');
  check(linkRequests.length === before, 'an invalid address was sent');
  await emailField.fill('ada@example.org');
  check((await emailField.getAttribute('aria-invalid')) === null, 'the field stays marked invalid after an edit');
  console.log('ok: an invalid address is refused in the page and marked for assistive technology');

  // --- too many links: the service says when to try again
  const busy = 'busy@example.com';
  for (let i = 0; i < 5; i++) {
    const res = await fetch(`${origin}/auth/magic-link`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: busy, client: 'web' }),
    });
    check(res.status === 204, `link ${i + 1}: ${res.status}`);
  }
  await emailField.fill(busy);
  await submit.click();
  await page.getByText(/^Too many sign-in links were requested\. Try again in (9|10) minutes\.$/).waitFor();
  console.log('ok: a refused link request says when to try again');

  // --- declined at the identity provider
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByRole('heading', { name: 'Sign in with Google' }).waitFor();
  await page.getByRole('button', { name: 'Deny' }).click();
  await page.getByRole('heading', { name: 'Sign-in cancelled' }).waitFor();
  await page.getByText('Sign-in was cancelled. Try again, or use an email link.').waitFor();
  check(new URL(page.url()).searchParams.get('error') === 'oauth_cancelled', `cancelled at ${page.url()}`);
  await page.getByRole('button', { name: 'Back to sign in' }).click();
  console.log('ok: declining at the identity provider says that sign-in was cancelled');

  // --- a long address on a narrow screen, and the sent view across a reload
  await page.setViewportSize({ width: 360, height: 640 });
  const long = `${'planner'.repeat(9)}@${'very-long-subdomain-name-'.repeat(6)}example.com`;
  await emailField.fill(long);
  await submit.click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);
  check(await fits(), 'a long address widens the page');
  await page.reload();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  check((await page.locator('.sign-in-text strong').textContent()) === long, 'the sent view lost its address on reload');
  check(await fits(), 'a long address widens the page after a reload');
  await page.screenshot({ path: path.join(repo, 'artifacts/sign-in-sent-narrow.png') });
  console.log('ok: the sent view survives a reload, and a long address never widens the page');

  // --- a used link opened again in a signed-in tab
  const mail = await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(long)}`)).json();
  await page.goto(mail.link);
  await skipOnboarding(page);
  await page.goto(mail.link);
  await page.getByText('You are already signed in.', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.waitForURL(`${origin}/today`);
  console.log('ok: a used link in a signed-in tab says it is signed in already');
} finally {
  await context.close();
  await service.stop();
  rmSync(work, { recursive: true, force: true });
}
