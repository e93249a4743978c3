// @vitest-environment jsdom
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import { DatabaseProvider } from '../data/live-query';
import type { SyncEngine } from '../sync/engine';
import { clearAccount, markSignedIn } from '../account/account-state';
import { AccountSettings, DevicesSettings, SignOutControl } from './settings/account-settings';
import { SignInCallback } from './auth/sign-in-callback';
import { SignInLinks } from './auth/sign-in-links';
import { SignInPage } from './auth/sign-in-page';
import { SERVICE_ORIGIN } from '../account/settings';
import { installTestHost, removeTestHost } from '../data/testing/test-host';
import { grantBody, installFakeService } from '../account/testing/fake-service';
import { cacheAccess } from '../account/tokens';
import { ToastHost } from '../ui/toast';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLElement;

async function render(node: ReactNode) {
  container = document.createElement('div');
  document.body.replaceChildren(container);
  root = createRoot(container);
  await act(async () =>
    root.render(
      <>
        {node}
        <ToastHost />
      </>,
    ),
  );
}

const text = () => document.body.textContent ?? '';
const button = (name: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement | undefined;

async function settle(check: () => boolean, what: string) {
  for (let i = 0; i < 200 && !check(); i++) await act(() => new Promise((r) => setTimeout(r, 10)));
  if (!check()) throw new Error(`not shown: ${what}\n${text()}`);
}

async function click(name: string) {
  const b = button(name);
  if (!b) throw new Error(`no button ${name}: ${text()}`);
  await act(async () => b.click());
}

async function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  localStorage.clear();
  clearAccount();
});
afterEach(async () => {
  await act(async () => root?.unmount());
  vi.unstubAllGlobals();
  removeTestHost();
});

const db = (outbox = 0) =>
  ({
    query: async () => [{ total: outbox }],
    transaction: async () => undefined,
  }) as unknown as DatabaseAdapter;

describe('SignInPage', () => {
  it('shows the offered providers in order, keeps submit off for blanks, and tells a refused address from a failing service', async () => {
    const service = installFakeService({
      'GET /auth/oauth/providers': { status: 200, body: { providers: ['apple', 'github', 'google'] } },
      'POST /auth/magic-link': { status: 500 },
    });
    await render(<SignInPage />);
    await settle(() => !!button('Continue with Apple'), 'provider buttons');
    const labels = [...document.querySelectorAll('button')].map((b) => b.textContent);
    expect(labels.slice(0, 2)).toEqual(['Continue with Apple', 'Continue with Google']);
    const input = container.querySelector('input[name="email"]') as HTMLInputElement;
    await type(input, '   ');
    expect(button('Email me a link')!.disabled).toBe(true);

    await type(input, '  ada@example.com ');
    await click('Email me a link');
    await settle(() => text().includes('Could not send the link. Try again.'), '5xx text');
    service.set('POST /auth/magic-link', { status: 400 });
    await click('Email me a link');
    await settle(() => text().includes('Enter a valid email address.'), 'refusal text');
    service.set('POST /auth/magic-link', { status: 204 });
    await click('Email me a link');
    await settle(() => text().includes('Check your email'), 'sent view');
    expect(container.querySelector('strong')!.textContent).toBe('ada@example.com');
    expect(service.seen.filter((r) => r.path === '/auth/magic-link').at(-1)!.body).toEqual({ email: 'ada@example.com', client: 'web' });

    // A reload shows the same view; "Use a different email" goes back to the form for good.
    await act(async () => root.unmount());
    await render(<SignInPage />);
    expect(text()).toContain('We sent a sign-in link to ada@example.com.');
    await click('Use a different email');
    await act(async () => root.unmount());
    await render(<SignInPage />);
    expect(container.querySelector('form.sign-in input[name="email"]')).not.toBeNull();
  });

  it('checks the address before sending it and marks the field invalid until it is edited', async () => {
    const service = installFakeService({
      'GET /auth/oauth/providers': { status: 200, body: { providers: [] } },
      'POST /auth/magic-link': { status: 400 },
    });
    await render(<SignInPage />);
    const input = container.querySelector('input[name="email"]') as HTMLInputElement;
    await type(input, 'ada@example');
    await click('Email me a link');
    const alert = container.querySelector('[role="alert"]')!;
    expect(alert.textContent).toBe('Enter a valid email address.');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.getAttribute('aria-describedby')).toBe(alert.id);
    expect(document.activeElement).toBe(input);
    expect(service.count('POST /auth/magic-link')).toBe(0);
    await type(input, 'ada@example.org');
    expect(input.hasAttribute('aria-invalid')).toBe(false);
    // The service's own refusal marks the field too.
    await click('Email me a link');
    await settle(() => input.getAttribute('aria-invalid') === 'true', 'refused address marked');
    expect(service.count('POST /auth/magic-link')).toBe(1);
  });

  it('says why the provider buttons are off when the service does not answer, and when to ask again after a refusal', async () => {
    const service = installFakeService({
      'GET /auth/oauth/providers': 'offline',
      'POST /auth/magic-link': { status: 429, headers: { 'retry-after': '400' } },
    });
    await render(<SignInPage />);
    await settle(() => !!button('Continue with Google'), 'provider buttons');
    const reason = `Signing in with Google or Apple is unavailable: Can't reach the Quillory service at ${SERVICE_ORIGIN}.`;
    for (const name of ['Continue with Google', 'Continue with Apple']) {
      const b = button(name)!;
      expect(b.disabled).toBe(true);
      expect(document.getElementById(b.getAttribute('aria-describedby')!)!.textContent).toBe(reason);
    }
    // The service came back but refuses more links for now; the providers are asked again.
    service.set('GET /auth/oauth/providers', { status: 200, body: { providers: ['google'] } });
    await type(container.querySelector('input[name="email"]') as HTMLInputElement, 'ada@example.com');
    await click('Email me a link');
    await settle(() => text().includes('Too many sign-in links were requested. Try again in 7 minutes.'), 'rate limit text');
    await settle(() => button('Continue with Google')?.disabled === false && !button('Continue with Apple'), 'providers again');
  });
});

describe('SignInCallback', () => {
  it('without a token says the link is invalid at once, sending nothing', async () => {
    const service = installFakeService();
    await render(<SignInCallback isOAuthFailure={false} db={db()} />);
    expect(text()).toContain('This link is invalid or expired. Request a new one.');
    expect(service.seen).toEqual([]);
  });

  it.each([
    [{ isOAuthFailure: true }, 'Could not sign in', 'Could not sign in. Try again or use an email link.'],
    [{ isOAuthFailure: false, isOAuthCancelled: true }, 'Sign-in cancelled', 'Sign-in was cancelled. Try again, or use an email link.'],
  ])('after the identity provider (%j) says so without a request', async (props, heading, problem) => {
    const service = installFakeService();
    await render(<SignInCallback {...props} db={db()} />);
    expect(container.querySelector('h1')!.textContent).toBe(heading);
    expect(container.querySelector('[role="alert"]')!.textContent).toBe(problem);
    expect(service.seen).toEqual([]);
  });

  it('tells a window that is signed in already that a used link has nothing left to do', async () => {
    markSignedIn('u1');
    installFakeService({ 'POST /auth/verify': { status: 401 } });
    await render(<SignInCallback token="t-used" isOAuthFailure={false} db={db()} />);
    await settle(() => text().includes('You are already signed in.'), 'already signed in');
    await click('Continue');
    expect(location.pathname).toBe('/today');
  });

  it('says so too when the link opened again is the one that signed this window in', async () => {
    const service = installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1') } });
    history.replaceState(null, '', '/auth/callback');
    await render(<SignInCallback token="t-again" isOAuthFailure={false} db={db()} />);
    await settle(() => location.pathname === '/today', 'signed in');
    await act(async () => root.unmount());
    await render(<SignInCallback token="t-again" isOAuthFailure={false} db={db()} />);
    expect(text()).toContain('You are already signed in.');
    expect(service.count('POST /auth/verify')).toBe(1);
  });

  it('says the service cannot be reached, naming it', async () => {
    installFakeService({ 'POST /auth/verify': 'offline' });
    await render(<SignInCallback token="t-down" isOAuthFailure={false} db={db()} />);
    await settle(
      () => text().includes(`Can't reach the Quillory service at ${SERVICE_ORIGIN}. Open the link again in a moment.`),
      'unreachable text',
    );
  });

  it('asks before a link for another account deletes anything, and signs in once confirmed', async () => {
    markSignedIn('u1');
    const service = installFakeService({
      'POST /auth/verify': (req) =>
        (req.body as Record<string, unknown>).expectedUserId
          ? { status: 412, body: { error: 'other_account' } }
          : { status: 200, body: grantBody('u2') },
    });
    const transaction = vi.fn(async () => undefined);
    await render(<SignInCallback token="t-confirm" isOAuthFailure={false} db={{ ...db(), transaction } as unknown as DatabaseAdapter} />);
    await settle(() => text().includes('This link signs in to another account than the one whose data is on this device.'), 'confirmation');
    expect(transaction).not.toHaveBeenCalled();
    await click('Delete local data and sign in');
    await settle(() => service.count('POST /auth/verify') === 2 && location.pathname === '/today', 'signed in');
    expect(transaction).toHaveBeenCalled();
  });
});

describe('SignInCallback in the desktop program, when the system keyring refuses the sign-in', () => {
  const refusal = "Couldn't access platform secure storage: no Secret Service";
  it.each([
    // The host keeps the token for the run: signed in, and told for how long.
    [true, 'Signed in', 'You are signed in until you quit Quillory.'],
    [false, 'Could not sign in', undefined],
  ] as const)('with the host holding the token %s says what failed', async (heldForRun, heading, note) => {
    const host = installTestHost('main');
    if (heldForRun) host.desktop.keyringRefusal = refusal;
    else host.intercept = (command) => (command === 'keychain_set' ? { error: refusal } : undefined);
    installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1', { refreshToken: 'r1' }) } });
    history.replaceState(null, '', '/auth/callback');
    await render(<SignInCallback token={`t-keyring-${heldForRun}`} isOAuthFailure={false} db={db()} />);
    await settle(() => container.querySelector('h1')?.textContent === heading, heading);
    expect(container.querySelector('[role="alert"]')!.textContent).toBe(
      `Quillory could not store your sign-in in the system keyring: ${refusal}`,
    );
    if (note) {
      expect(text()).toContain(note);
      await click('Continue');
      expect(location.pathname).toBe('/today');
    } else {
      expect(button('Back to sign in')).toBeDefined();
    }
  });
});

describe('SignOutControl', () => {
  it.each([
    [
      3,
      '3 changes have not been sent yet. Send them first, or discard them and sign out.',
      ['Cancel', 'Discard and sign out', 'Send first'],
    ],
    [0, 'Data on this device will be deleted. Your data stays on your other devices.', ['Cancel', 'Sign out']],
  ])('with %i unsent changes', async (unsent, description, buttons) => {
    await render(<SignOutControl db={db(unsent)} engine={{} as SyncEngine} />);
    await click('Sign out');
    await settle(() => text().includes('Sign out of this device?'), 'dialog');
    expect(document.querySelector('.ui-dialog-description')!.textContent).toBe(description);
    expect([...document.querySelectorAll('.ui-dialog-footer button')].map((b) => b.textContent)).toEqual(buttons);
  });
});

describe('settings', () => {
  beforeEach(() => {
    markSignedIn('u1');
    cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'tok', accessExpiresAt: Date.now() + 600_000 });
  });

  it('lists devices by name (or platform), without one lacking its date, and offers no revoke for this device', async () => {
    installFakeService({
      'GET /devices': {
        status: 200,
        body: {
          currentDeviceId: 'here',
          devices: [
            { id: 'here', name: 'Desktop app on Linux', platform: 'desktop', createdAt: 1 },
            { id: 'web', name: '', platform: 'web', createdAt: 2, lastSeenAt: 3 },
            { id: 'bad', name: 'No date', platform: 'web' },
          ],
        },
      },
      'DELETE /devices/web': { status: 204 },
    });
    await render(<DevicesSettings />);
    await settle(() => !!container.querySelector('.devices-list'), 'list');
    const rows = [...container.querySelectorAll('.devices-row')];
    expect(rows.map((r) => r.querySelector('.devices-name')!.textContent)).toEqual(['Desktop app on LinuxThis device', 'web']);
    expect(rows.map((r) => !!r.querySelector('button'))).toEqual([false, true]);
    await click('Revoke');
    await settle(
      () => text().includes('web will be signed out and its local data deleted. Unsent changes on it are lost.'),
      'revoke dialog',
    );
    await click('Revoke device');
    await settle(() => text().includes('Revoked web'), 'toast');
  });

  it('shows a scheduled deletion with its long date; a failed cancellation says so and the date stays', async () => {
    const at = Date.UTC(2027, 0, 15, 12);
    installFakeService({
      'GET /me': { status: 200, body: { email: 'a@example.com', deletionAt: at } },
      'DELETE /me/deletion': { status: 500 },
    });
    await render(
      <DatabaseProvider db={db()}>
        <AccountSettings />
      </DatabaseProvider>,
    );
    const date = new Intl.DateTimeFormat(undefined, { dateStyle: 'long' }).format(new Date(at));
    await settle(() => text().includes(`Your account will be deleted on ${date}.`), 'deletion date');
    await click('Keep my account');
    await settle(() => text().includes('Could not cancel the deletion'), 'toast');
    expect(text()).toContain(`Your account will be deleted on ${date}.`);
  });
});

describe('SignInLinks in the main desktop window', () => {
  it('asks before following a link nobody here asked for, then follows it', async () => {
    const host = installTestHost('main');
    installFakeService();
    history.replaceState(null, '', '/today');
    await render(<SignInLinks />);
    host.deliver('deep-link://new-url', ['quillory://auth/callback?token=unasked']);
    await settle(() => text().includes('Sign in with this link?'), 'confirmation');
    expect(location.pathname).toBe('/today');
    await click('Continue');
    expect(location.pathname + location.search).toBe('/auth/callback?token=unasked');
  });

  it('follows a link at once right after this installation started a sign-in', async () => {
    const host = installTestHost('main');
    localStorage.setItem('quillory.signInStartedAt', String(Date.now()));
    history.replaceState(null, '', '/');
    await render(<SignInLinks />);
    await act(async () => host.deliver('deep-link://new-url', ['quillory://auth/callback?token=asked']));
    await settle(() => location.search === '?token=asked', 'navigation');
    expect(text()).not.toContain('Sign in with this link?');
  });
});
