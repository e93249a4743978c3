import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import { installFakeHost } from './testing/fake-host';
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
});

describe('requestMagicLink', () => {
  it.each([
    [{ status: 204 }, 'sent'],
    ['offline', 'offline'],
    [{ status: 400 }, 'invalid-email'],
    [{ status: 422 }, 'invalid-email'],
    // A busy or failing service is not the address's fault.
    [{ status: 500 }, 'failed'],
    [{ status: 503 }, 'failed'],
    [{ status: 429 }, 'failed'],
    [{ status: 403 }, 'failed'],
    [{ status: 401 }, 'failed'],
  ] as const)('answered %j gives %s', async (answer, outcome) => {
    const service = installFakeService({ 'POST /auth/magic-link': answer });
    const w = await openWindow();
    expect(await w.signIn.requestMagicLink('  ada@example.com ')).toBe(outcome);
    expect(service.seen[0]!.body).toEqual({ email: 'ada@example.com', client: 'web' });
  });
});

describe('fetchSignInProviders', () => {
  it('keeps google and apple in the service order, and is empty on failure', async () => {
    const service = installFakeService({ 'GET /auth/oauth/providers': { status: 200, body: { providers: ['apple', 'github', 'google'] } } });
    const w = await openWindow();
    expect(await w.signIn.fetchSignInProviders()).toEqual(['apple', 'google']);
    service.set('GET /auth/oauth/providers', 'offline');
    expect(await w.signIn.fetchSignInProviders()).toEqual([]);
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
    [{ status: 401 }, 'invalid-link'],
    ['offline', 'offline'],
    [{ status: 500 }, 'failed'],
    [{ status: 200, body: { userId: 'u1' } }, 'failed'],
  ] as const)('answered %j gives %s and changes nothing', async (answer, outcome) => {
    installFakeService({ 'POST /auth/verify': answer });
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual({ outcome });
    expect(w.account.getAccount().isSignedIn).toBe(false);
  });

  it('a refused device starts afresh once (wipe, new device id) when no account data is here', async () => {
    let n = 0;
    const service = installFakeService({ 'POST /auth/verify': () => (++n === 1 ? { status: 409 } : { status: 200, body: grantBody('u1') }) });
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

  it('asks first (the service names the address), and wipes only once confirmed', async () => {
    const service = installFakeService({
      'POST /auth/verify': (req) =>
        (req.body as { expectedUserId?: string }).expectedUserId === 'u1'
          ? { status: 412, body: { error: 'other_account', email: 'bo@example.com' } }
          : { status: 200, body: grantBody('u2') },
    });
    const w = await openWindow();
    const db = fakeDb();
    expect(await w.signIn.verifySignIn('tok', db, true)).toEqual({ outcome: 'confirm', email: 'bo@example.com' });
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
  it('sends one request for one token, but tries again after an offline attempt', async () => {
    const service = installFakeService({ 'POST /auth/verify': 'offline' });
    const w = await openWindow();
    const db = fakeDb();
    const [a, b] = await Promise.all([w.signIn.verifySignInOnce('t', db), w.signIn.verifySignInOnce('t', db)]);
    expect([a, b]).toEqual([{ outcome: 'offline' }, { outcome: 'offline' }]);
    expect(service.count('POST /auth/verify')).toBe(1);
    service.set('POST /auth/verify', { status: 200, body: grantBody('u1') });
    expect(await w.signIn.verifySignInOnce('t', db)).toEqual({ outcome: 'signed-in' });
    expect(await w.signIn.verifySignInOnce('t', db)).toEqual({ outcome: 'signed-in' });
    expect(service.count('POST /auth/verify')).toBe(2);
  });
});

describe('desktop sign-in', () => {
  it('stores the refresh token and fails without one', async () => {
    const host = installFakeHost();
    const service = installFakeService({ 'POST /auth/verify': { status: 200, body: grantBody('u1', { refreshToken: 'r1' }) } });
    const w = await openWindow();
    expect(await w.signIn.verifySignIn('tok', fakeDb(), true)).toEqual({ outcome: 'signed-in' });
    expect(host.keychain).toBe('r1');
    expect(service.seen[0]!.body).toMatchObject({ platform: 'desktop', deviceName: 'Desktop app on Linux' });
    expect(service.seen[0]!.body).not.toHaveProperty('session');
    expect(JSON.parse(storage.getItem('quillory.desktopAccess')!)).toMatchObject({ userId: 'u1' });

    service.set('POST /auth/verify', { status: 200, body: grantBody('u1') });
    expect(await w.signIn.verifySignIn('tok2', fakeDb(), true)).toEqual({ outcome: 'failed' });
  });

  it('opens the provider in the system browser and remembers that a sign-in began', async () => {
    const host = installFakeHost();
    const w = await openWindow();
    expect(w.signIn.linkNeedsConfirmation()).toBe(true);
    await w.signIn.startOAuth('apple');
    expect(host.opened).toEqual(['http://127.0.0.1:3010/auth/oauth/apple/start?client=desktop']);
    expect(w.signIn.linkNeedsConfirmation()).toBe(false);
    expect(w.signIn.linkNeedsConfirmation(Date.now() + 31 * 60 * 1000)).toBe(true);
  });

  it('asks before taking a link while signed in, even right after starting a sign-in', async () => {
    installFakeHost();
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
    const host = installFakeHost();
    host.currentLinks = ['quillory://auth/callback?token=first'];
    const w = await openWindow();
    const got: string[] = [];
    const stop = await w.signIn.listenForSignInLinks((t) => got.push(t));
    host.deliver('deep-link://new-url', ['quillory://auth/other?token=x', 'quillory://auth/callback?token=two', 'quillory://auth/callback?token=three']);
    host.deliver('deep-link://new-url', 'not a list');
    stop();
    host.deliver('deep-link://new-url', ['quillory://auth/callback?token=late']);
    expect(got).toEqual(['first', 'two']);
  });

  it('never offers the same link again when the window reloads', async () => {
    const host = installFakeHost();
    host.currentLinks = ['quillory://auth/callback?token=first'];
    const got: string[] = [];
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    // The host keeps the last link it received as the current one.
    host.currentLinks = ['quillory://auth/callback?token=later'];
    host.deliver('deep-link://new-url', host.currentLinks);
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    host.currentLinks = ['quillory://auth/callback?token=newest'];
    await (await openWindow()).signIn.listenForSignInLinks((t) => got.push(t));
    expect(got).toEqual(['first', 'later', 'newest']);
  });
});
