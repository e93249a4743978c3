import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import { installTestHost, removeTestHost } from '../data/testing/test-host';
import { grantBody, installFakeLocks, installFakeService } from './testing/fake-service';
import { createMemoryStorage } from './web-storage';

let storage: Storage;

async function openWindow() {
  vi.resetModules();
  return {
    signIn: await import('./sign-in'),
    account: await import('./account-state'),
    tokens: await import('./tokens'),
  };
}

/** A database stand-in that records the statements of each transaction. */
function fakeDb() {
  const statements: string[] = [];
  const db = {
    statements,
    async transaction<T>(body: (tx: { exec(sql: string): Promise<void>; query(): Promise<[]> }) => Promise<T>) {
      statements.push(`account at wipe: ${storage.getItem('quillory.account')}`);
      return body({ exec: async (sql: string) => void statements.push(sql), query: async () => [] });
    },
  };
  return db as unknown as DatabaseAdapter & { statements: string[] };
}

beforeEach(() => {
  storage = createMemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.stubGlobal('sessionStorage', createMemoryStorage());
  installFakeLocks();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeTestHost();
});

describe('requestMagicLink', () => {
  it.each([
    [{ status: 204 }, { outcome: 'sent' }],
    // No answer at all: the service is down, or (with no network) the device is offline.
    ['offline', { outcome: 'unreachable' }],
    [{ status: 400 }, { outcome: 'invalid-email' }],
    [{ status: 422 }, { outcome: 'invalid-email' }],
    // A busy or failing service is not the address's fault.
    [{ status: 500 }, { outcome: 'failed' }],
    [{ status: 503 }, { outcome: 'failed' }],
    [
      { status: 429, headers: { 'retry-after': '420' } },
      { outcome: 'rate-limited', retryAfterSeconds: 420 },
    ],
    [{ status: 429 }, { outcome: 'rate-limited' }],
    [{ status: 403 }, { outcome: 'failed' }],
    [{ status: 401 }, { outcome: 'failed' }],
  ] as const)('answered %j gives %j', async (answer, result) => {
    const service = installFakeService({ 'POST /auth/magic-link': answer });
    const w = await openWindow();
    expect(await w.signIn.requestMagicLink('  ada@example.com ')).toEqual(result);
    expect(service.seen[0]!.body).toEqual({ email: 'ada@example.com', client: 'web' });
  });

  it('tells a device without a network from a service that does not answer', async () => {
    installFakeService({ 'POST /auth/magic-link': 'offline' });
    vi.stubGlobal('navigator', { onLine: false, userAgent: '' });
    const w = await openWindow();
    const result = await w.signIn.requestMagicLink('ada@example.com');
    expect(result).toEqual({ outcome: 'offline' });
    expect(w.signIn.magicLinkProblemText(result)).toBe('You are offline. Connect to the internet to sign in.');
    expect(w.signIn.magicLinkProblemText({ outcome: 'unreachable' })).toBe(
      "Can't reach the Quillory service at http://127.0.0.1:3010. Try again in a moment.",
    );
  });

  it.each([
    [undefined, 'later'],
    [0, 'in 1 second'],
    [45, 'in 45 seconds'],
    [60, 'in 1 minute'],
    [61, 'in 2 minutes'],
    [3600, 'in 60 minutes'],
    [3 * 3600, 'in 3 hours'],
  ])('a wait of %j seconds reads "Try again %s"', async (seconds, when) => {
    const w = await openWindow();
    expect(
      w.signIn.magicLinkProblemText({ outcome: 'rate-limited', ...(seconds !== undefined ? { retryAfterSeconds: seconds } : {}) }),
    ).toBe(`Too many sign-in links were requested. Try again ${when}.`);
  });

  it.each([
    ['ada@example.com', true],
    ['ada.lovelace+plans@mail.example.co.uk', true],
    ['ada', false],
    ['ada@example', false],
    ['@example.com', false],
    ['ada@@example.com', false],
    ['ada lovelace@example.com', false],
    [`${'a'.repeat(250)}@example.com`, false],
  ])('the page takes %s as an address: %s', async (text, ok) => {
    const w = await openWindow();
    expect(w.signIn.looksLikeEmail(text)).toBe(ok);
  });
});

describe('fetchSignInProviders', () => {
  it('keeps google and apple in the service order, and says why there are none on failure', async () => {
    const service = installFakeService({
      'GET /auth/oauth/providers': { status: 200, body: { providers: ['apple', 'github', 'google'] } },
    });
    const w = await openWindow();
    expect(await w.signIn.fetchSignInProviders()).toEqual({ ok: true, providers: ['apple', 'google'] });
    service.set('GET /auth/oauth/providers', 'offline');
    expect(await w.signIn.fetchSignInProviders()).toEqual({ ok: false, reason: 'unreachable' });
    service.set('GET /auth/oauth/providers', { status: 502 });
    expect(await w.signIn.fetchSignInProviders()).toEqual({ ok: false, reason: 'failed' });
    service.set('GET /auth/oauth/providers', { status: 200, body: { providers: 'google' } });
    expect(await w.signIn.fetchSignInProviders()).toEqual({ ok: false, reason: 'failed' });
  });
});

describe('verifySignIn in a browser', () => {
  it('signs in with the session cookie and a browser device name', async () => {
    const service = installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1') } });
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36' });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'signed-in' });
    expect(service.seen[0]!.body).toEqual({
      token: 'tok',
      deviceId: expect.stringMatching(/^[0-9a-f-]{36}$/),
      deviceName: 'Chrome on Linux',
      platform: 'web',
      session: 'cookie',
    });
    expect(w.account.getAccount()).toMatchObject({ isSignedIn: true, userId: 'u1' });
    expect(db.statements).toEqual([]);
    expect((await w.tokens.getAccessToken()).ok).toBe(true);
  });

  it.each([
    [{ status: 401 }, { outcome: 'invalid-link' }],
    ['offline', { outcome: 'unreachable' }],
    [{ status: 500 }, { outcome: 'failed' }],
    [
      { status: 429, headers: { 'retry-after': '30' } },
      { outcome: 'rate-limited', retryAfterSeconds: 30 },
    ],
    [{ status: 200, body: { userId: 'u1' } }, { outcome: 'failed' }],
  ] as const)('answered %j gives %j and changes nothing', async (answer, result) => {
    installFakeService({ 'POST /auth/verify': answer });
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual(result);
    expect(w.account.getAccount().isSignedIn).toBe(false);
  });

  it('a refused device starts afresh once (wipe, new device id) when no account data is here', async () => {
    let n = 0;
    const service = installFakeService({
      'POST /auth/verify': () => (++n === 1 ? { status: 409 } : { status: 200, body: grantBody('u1') }),
    });
    storage.setItem('quillory.onboarded', '1');
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'signed-in' });
    const [first, second] = service.seen.map((r) => (r.body as { deviceId: string }).deviceId);
    expect(first).not.toBe(second);
    expect(db.statements).toContain('DELETE FROM outbox');
    expect(storage.getItem('quillory.onboarded')).toBeNull();
  });

  it('a second refusal gives "failed"', async () => {
    const service = installFakeService({ 'POST /auth/verify': { status: 403 } });
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual({ outcome: 'failed' });
    expect(service.count('POST /auth/verify')).toBe(2);
  });
});

describe('a link for another account never wipes without asking', () => {
  beforeEach(() => {
    storage.setItem('quillory.account', JSON.stringify({ userId: 'u1', isSignedIn: false }));
  });

  it('asks first when the link is for another account, and wipes only once confirmed', async () => {
    const service = installFakeService({
      'POST /auth/verify': (req) =>
        (req.body as { expectedUserId?: string }).expectedUserId === 'u1'
          ? { status: 412, body: { error: 'other_account' } }
          : { status: 200, body: grantBody('u2') },
    });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'confirm', otherAccount: true });
    expect(db.statements).toEqual([]);
    expect(w.account.getAccount().userId).toBe('u1');

    expect(await w.signIn.verifySignIn('tok', db, true, { confirmed: true })).toEqual({ outcome: 'signed-in' });
    expect(db.statements).toContain('DELETE FROM notes');
    // Every window had stopped using u1 before its data went.
    expect(db.statements).toContain('account at wipe: {"userId":"u1","isSignedIn":false}');
    expect(w.account.getAccount()).toMatchObject({ isSignedIn: true, userId: 'u2' });
    expect(service.seen[1]!.body).not.toHaveProperty('expectedUserId');
  });

  it('the same user signs in again keeping the data', async () => {
    installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1') } });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'signed-in' });
    expect(db.statements).toEqual([]);
  });

  it('a refused device asks before it starts afresh', async () => {
    installFakeService({ 'POST /auth/verify': { status: 409 } });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'confirm' });
    expect(db.statements).toEqual([]);
  });
});

describe('verifySignInOnce', () => {
  it.each([
    ['failed by the service', { status: 500 }, 'failed'],
    ['refused for the device twice', { status: 409 }, 'failed'],
    ['for another account', { status: 412, body: { error: 'other_account' } }, 'confirm'],
  ] as const)('does not remember an attempt that was %s: opening the link again verifies again', async (_n, answer, outcome) => {
    const service = installFakeService({ 'POST /auth/verify': answer });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignInOnce('t', db)).toMatchObject({ outcome });
    const before = service.count('POST /auth/verify');
    service.set('POST /auth/verify', { status: 200, body: grantBody('u1') });
    expect(await w.signIn.verifySignInOnce('t', db)).toEqual({ outcome: 'signed-in' });
    expect(service.count('POST /auth/verify')).toBe(before + 1);
  });

  it('sends one request for one token, but tries again after an offline attempt', async () => {
    const service = installFakeService({ 'POST /auth/verify': 'offline' });
    const w = await openWindow();
    const db = fakeDb();
    const [a, b] = await Promise.all([w.signIn.verifySignInOnce('t', db), w.signIn.verifySignInOnce('t', db)]);
    expect([a, b]).toEqual([{ outcome: 'unreachable' }, { outcome: 'unreachable' }]);
    expect(service.count('POST /auth/verify')).toBe(1);
    service.set('POST /auth/verify', { status: 200, body: grantBody('u1') });
    expect(await w.signIn.verifySignInOnce('t', db)).toEqual({ outcome: 'signed-in' });
    expect(await w.signIn.verifySignInOnce('t', db)).toEqual({ outcome: 'signed-in' });
    expect(service.count('POST /auth/verify')).toBe(2);
  });
});

describe('desktop sign-in', () => {
  it('stores the refresh token and fails without one', async () => {
    const host = installTestHost();
    const service = installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1', { refreshToken: 'r1' }) } });
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual({ outcome: 'signed-in' });
    expect(host.desktop.keychain).toBe('r1');
    expect(service.seen[0]!.body).toMatchObject({ platform: 'desktop', deviceName: 'Desktop app on Linux' });
    expect(service.seen[0]!.body).not.toHaveProperty('session');
    expect(JSON.parse(storage.getItem('quillory.desktopAccess')!)).toMatchObject({ userId: 'u1' });

    service.set('POST /auth/verify', { status: 200, body: grantBody('u1') });
    expect(await w.signIn.verifySignIn('tok2', fakeDb(), true)).toEqual({ outcome: 'failed' });
  });

  it('names the keyring when it refuses the sign-in, and stays signed in for the run only while the host holds the token', async () => {
    const refusal = "Couldn't access platform secure storage: Cannot create an item in a locked collection";
    const host = installTestHost();
    installFakeService({
      'POST /auth/verify': { status: 200, body: grantBody('u1', { refreshToken: 'r1' }) },
      'POST /auth/refresh': { status: 200, body: grantBody('u1', { refreshToken: 'r2' }) },
    });
    host.desktop.keyringRefusal = refusal;
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual({ outcome: 'signed-in', keyringProblem: refusal });
    expect(w.account.getAccount()).toMatchObject({ isSignedIn: true, userId: 'u1' });
    // A renewal later in the run uses the held token and keeps the rotated one the same way.
    storage.removeItem('quillory.desktopAccess');
    w.tokens.forgetAccess();
    expect(await w.tokens.getAccessToken()).toMatchObject({ ok: true });
    expect(host.desktop.keychain).toBe('r2');

    // A host that holds nothing it could not store: no sign-in, and the reason.
    const plain = await openWindow();
    plain.account.clearAccount();
    host.desktop.keyringRefusal = undefined;
    host.intercept = (command) => (command === 'keychain_set' ? { error: refusal } : undefined);
    host.desktop.keychain = null;
    expect(await plain.signIn.verifySignIn('tok2', fakeDb(), true)).toEqual({ outcome: 'keyring-failed', keyringProblem: refusal });
    expect(plain.account.getAccount().isSignedIn).toBe(false);
    expect(plain.tokens.keyringProblemText(refusal)).toBe(`Quillory could not store your sign-in in the system keyring: ${refusal}`);
  });

  it('opens the provider in the system browser and remembers that a sign-in began', async () => {
    const host = installTestHost();
    const w = await openWindow();
    expect(w.signIn.linkNeedsConfirmation()).toBe(true);
    await w.signIn.startOAuth('apple');
    expect(host.desktop.opened).toEqual(['http://127.0.0.1:3010/auth/oauth/apple/start?client=desktop']);
    expect(w.signIn.linkNeedsConfirmation()).toBe(false);
    expect(w.signIn.linkNeedsConfirmation(Date.now() + 31 * 60 * 1000)).toBe(true);
  });

  it('asks before taking a link while signed in, even right after starting a sign-in', async () => {
    installTestHost();
    storage.setItem('quillory.account', JSON.stringify({ userId: 'u1', isSignedIn: true }));
    installFakeService({ 'POST /auth/magic-link': { status: 204 } });
    const w = await openWindow();
    await w.signIn.requestMagicLink('a@example.com');
    expect(w.signIn.linkNeedsConfirmation()).toBe(true);
  });
});

describe('deep links', () => {
  it.each([
    ['quillory://auth/callback?token=abc', 'abc'],
    ['quillory://auth/callback?token=', undefined],
    ['quillory://auth/callback', undefined],
    ['quillory://auth/other?token=abc', undefined],
    ['quillory://elsewhere/callback?token=abc', undefined],
    ['https://auth/callback?token=abc', undefined],
    ['not a url', undefined],
  ])('%s gives %s', async (link, token) => {
    const w = await openWindow();
    expect(w.signIn.tokenFromDeepLink(link)).toBe(token);
  });

  it('round-trips tokens with any characters', async () => {
    const w = await openWindow();
    const token = 'a+b/c=d&e f%g?h#i';
    expect(w.signIn.tokenFromDeepLink(w.signIn.signInDeepLink(token))).toBe(token);
  });

  it('delivers the start link, then the first sign-in link of each later event', async () => {
    const host = installTestHost();
    host.desktop.currentLinks = ['quillory://auth/callback?token=first'];
    const w = await openWindow();
    const got: string[] = [];
    const stop = await w.signIn.listenForSignInLinks((t) => got.push(t));
    host.deliver('deep-link://new-url', [
      'quillory://auth/other?token=x',
      'quillory://auth/callback?token=two',
      'quillory://auth/callback?token=three',
    ]);
    host.deliver('deep-link://new-url', 'not a list');
    stop();
    host.deliver('deep-link://new-url', ['quillory://auth/callback?token=late']);
    expect(got).toEqual(['first', 'two']);
  });

  it('never offers the same link again when the window reloads', async () => {
    const host = installTestHost();
    host.desktop.currentLinks = ['quillory://auth/callback?token=first'];
    const got: string[] = [];
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    // The host keeps the last link it received as the current one.
    host.desktop.currentLinks = ['quillory://auth/callback?token=later'];
    host.deliver('deep-link://new-url', host.desktop.currentLinks);
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    host.desktop.currentLinks = ['quillory://auth/callback?token=newest'];
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    expect(got).toEqual(['first', 'later', 'newest']);
  });
});
