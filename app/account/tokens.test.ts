import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTestHost, removeTestHost, type TestHost } from '../data/testing/test-host';
import { grantBody, installFakeLocks, installFakeService } from './testing/fake-service';
import { createMemoryStorage } from './web-storage';

let storage: Storage;

/** A fresh copy of the interface's modules, as another window (or a reload) has. */
async function openWindow() {
  vi.resetModules();
  const tokens = await import('./tokens');
  const account = await import('./account-state');
  const client = await import('./client');
  return { tokens, account, client };
}

beforeEach(() => {
  storage = createMemoryStorage();
  vi.stubGlobal('localStorage', storage);
  installFakeLocks();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeTestHost();
});

function signedInAs(userId: string) {
  storage.setItem('quillory.account', JSON.stringify({ userId, isSignedIn: true }));
}

describe('in a browser', () => {
  it('uses a memory token with more than a minute left, and renews one with less', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u1') } });
    const w = await openWindow();
    w.tokens.cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'long', accessExpiresAt: Date.now() + 61_000 });
    expect(await w.tokens.getAccessToken()).toEqual({ ok: true, token: 'long' });
    expect(service.count('POST /auth/refresh')).toBe(0);
    w.tokens.cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'short', accessExpiresAt: Date.now() + 59_000 });
    const renewed = await w.tokens.getAccessToken();
    expect(renewed.ok && renewed.token).toMatch(/^access-u1-/);
    expect(service.seen[0]!.body).toEqual({});
    expect(storage.getItem('quillory.desktopAccess')).toBeNull();
  });

  it('renews a token the service called expired, though this clock gives it time, and keeps any other', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u1') } });
    const w = await openWindow();
    w.tokens.cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'old', accessExpiresAt: Date.now() + 10 * 60_000 });
    w.tokens.expireAccess('another');
    expect(await w.tokens.getAccessToken()).toEqual({ ok: true, token: 'old' });
    w.tokens.expireAccess('old');
    const renewed = await w.tokens.getAccessToken();
    expect(renewed.ok && renewed.token).toMatch(/^access-u1-/);
    expect(service.count('POST /auth/refresh')).toBe(1);
  });

  it('shares one renewal among callers that ask together', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u1') } });
    const w = await openWindow();
    const [a, b] = await Promise.all([w.tokens.getAccessToken(), w.tokens.getAccessToken()]);
    expect(a).toEqual(b);
    expect(service.count('POST /auth/refresh')).toBe(1);
  });

  it('ends the sign-in on 401, keeping the user', async () => {
    signedInAs('u1');
    installFakeService({ 'POST /auth/refresh': { status: 401 } });
    const w = await openWindow();
    expect(await w.tokens.getAccessToken()).toEqual({ ok: false, reason: 'ended' });
    expect(w.account.getAccount()).toEqual({ isSignedIn: false, userId: 'u1', notice: 'Your session ended. Sign in again.' });
    expect(JSON.parse(storage.getItem('quillory.account')!)).toEqual({ userId: 'u1', isSignedIn: false });
  });

  it.each([
    ['offline', 'offline', 'offline'],
    [{ status: 500 }, 'failed', 'failed'],
    [{ status: 200, body: { userId: 'u1' } }, 'failed', 'failed'],
  ] as const)('a refresh answered %j gives %s and authedRequest sends nothing', async (answer, reason, failure) => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': answer });
    const w = await openWindow();
    expect(await w.tokens.getAccessToken()).toEqual({ ok: false, reason });
    expect(await w.tokens.authedRequest({ path: '/me', method: 'GET' })).toEqual({ ok: false, failure });
    expect(service.count('GET /me')).toBe(0);
    expect(w.account.getAccount().isSignedIn).toBe(true);
  });
});

describe('in the desktop program', () => {
  let host: TestHost;
  beforeEach(() => {
    host = installTestHost();
    host.desktop.keychain = 'refresh-0';
  });

  it('two windows renewing at once cause one refresh; the second takes the token the first stored', async () => {
    signedInAs('u1');
    let n = 0;
    const service = installFakeService({
      'POST /auth/refresh': async (req) => {
        await new Promise((r) => setTimeout(r, 20));
        n += 1;
        return { status: 200, body: grantBody('u1', { refreshToken: `refresh-${n}`, seen: req.body }) };
      },
    });
    const a = await openWindow();
    const b = await openWindow();
    const [ta, tb] = await Promise.all([a.tokens.getAccessToken(), b.tokens.getAccessToken()]);
    expect(service.count('POST /auth/refresh')).toBe(1);
    expect(service.seen[0]!.body).toEqual({ refreshToken: 'refresh-0' });
    expect(ta).toEqual(tb);
    expect(host.desktop.keychain).toBe('refresh-1');
    expect(JSON.parse(storage.getItem('quillory.desktopAccess')!).token).toBe(ta.ok && ta.token);
  });

  it('a token the service called expired in one window is not taken up by another', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u1', { refreshToken: 'refresh-1' }) } });
    const a = await openWindow();
    a.tokens.cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'old', accessExpiresAt: Date.now() + 10 * 60_000 });
    a.tokens.expireAccess('old');
    const b = await openWindow();
    const renewed = await b.tokens.getAccessToken();
    expect(renewed.ok && renewed.token).toMatch(/^access-u1-/);
    expect(service.count('POST /auth/refresh')).toBe(1);
  });

  it('a refresh without a new refresh token fails, yet the new access token is used afterwards', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u1') } });
    const w = await openWindow();
    expect(await w.tokens.getAccessToken()).toEqual({ ok: false, reason: 'failed' });
    const next = await w.tokens.getAccessToken();
    expect(next.ok).toBe(true);
    expect(service.count('POST /auth/refresh')).toBe(1);
    expect(host.desktop.keychain).toBe('refresh-0');
  });

  it('without a refresh token the sign-in ends; a vault failure is only "failed"', async () => {
    signedInAs('u1');
    installFakeService();
    host.intercept = (command) => (command === 'keychain_get' ? { error: 'vault locked' } : undefined);
    const w = await openWindow();
    expect(await w.tokens.getAccessToken()).toEqual({ ok: false, reason: 'failed' });
    host.intercept = undefined;
    host.desktop.keychain = null;
    expect(await w.tokens.getAccessToken()).toEqual({ ok: false, reason: 'ended' });
    expect(w.account.getAccount().notice).toBe('Your session ended. Sign in again.');
  });

  it('a renewal that ends after sign-out stores neither the access token nor the refresh token', async () => {
    signedInAs('u1');
    let answer!: () => void;
    installFakeService({
      'POST /auth/refresh': () =>
        new Promise((resolve) => (answer = () => resolve({ status: 200, body: grantBody('u1', { refreshToken: 'late' }) }))),
    });
    const w = await openWindow();
    const pending = w.tokens.getAccessToken();
    await vi.waitFor(() => expect(answer).toBeDefined());
    w.tokens.forgetAccess();
    await w.tokens.deleteRefreshTokenQuietly();
    answer();
    expect(await pending).toEqual({ ok: false, reason: 'failed' });
    expect(host.desktop.keychain).toBeNull();
    expect(storage.getItem('quillory.desktopAccess')).toBeNull();
  });

  it('never hands out a cached token of the previous account after a switch in another window', async () => {
    signedInAs('u1');
    const service = installFakeService({ 'POST /auth/refresh': { status: 200, body: grantBody('u2', { refreshToken: 'r2' }) } });
    const w = await openWindow();
    w.tokens.cacheAccess({ userId: 'u1', deviceId: 'd', accessToken: 'old-user', accessExpiresAt: Date.now() + 600_000 });
    expect(await w.tokens.getAccessToken()).toEqual({ ok: true, token: 'old-user' });
    // Another window signed in as u2; this window has not heard of it yet.
    signedInAs('u2');
    const t = await w.tokens.getAccessToken();
    expect(t.ok && t.token).toMatch(/^access-u2-/);
    expect(service.count('POST /auth/refresh')).toBe(1);
  });

  it('a hung renewal in one window never holds up another window for good', async () => {
    signedInAs('u1');
    const w1 = await openWindow();
    w1.client.timeouts.requestMs = 100;
    w1.client.timeouts.lockWaitMs = 50;
    let refreshing!: () => void;
    const refreshSent = new Promise<void>((resolve) => (refreshing = resolve));
    installFakeService({
      'POST /auth/refresh': () => {
        refreshing();
        return 'hang';
      },
    });
    const w2 = await openWindow();
    w2.client.timeouts.requestMs = 100;
    w2.client.timeouts.lockWaitMs = 50;
    const first = w1.tokens.getAccessToken();
    // The second window asks only once the first holds the lock with its
    // renewal under way: on a busy machine it could otherwise take the lock first.
    await refreshSent;
    const second = w2.tokens.getAccessToken();
    expect(await second).toEqual({ ok: false, reason: 'failed' });
    expect(await first).toEqual({ ok: false, reason: 'offline' });
  });
});
