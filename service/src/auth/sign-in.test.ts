import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bearer, call, lastMailedToken, signInDesktop, startHarness, type Harness } from '../testing/harness.js';
import { REUSE_GRACE_MS } from './refresh-tokens.js';
import { LINKS_PER_CLIENT } from './routes.js';

let h: Harness;
beforeEach(async () => {
  h = await startHarness();
});
afterEach(async () => {
  await h.close();
});

describe('sign-in by e-mail link', () => {
  it("mails a link to the web build's callback, verifies once, and issues a working access token", async () => {
    const sent = await call(h, 'POST', '/auth/magic-link', { email: '  Ada@Example.com ', client: 'desktop' });
    expect(sent.status).toBe(204);
    const { token, link } = lastMailedToken(h);
    expect(link.origin).toBe(h.origin);
    expect(link.pathname).toBe('/auth/callback');
    expect(link.searchParams.get('client')).toBe('desktop');

    const body = { token, deviceId: 'dev-1', deviceName: 'Desktop app on Linux', platform: 'desktop' };
    const v = await call(h, 'POST', '/auth/verify', body);
    expect(v.status).toBe(200);
    expect(v.json).toMatchObject({
      deviceId: 'dev-1',
      userId: expect.any(String),
      accessToken: expect.any(String),
      refreshToken: expect.any(String),
    });
    expect(v.json.accessExpiresAt).toBeGreaterThan(Date.now() + 10 * 60 * 1000);

    const me = await call(h, 'GET', '/me', undefined, bearer(v.json.accessToken));
    expect(me.json).toEqual({ email: 'ada@example.com' });

    // Single use: the same link again is a 401, never 403 or 409.
    expect((await call(h, 'POST', '/auth/verify', { ...body, deviceId: 'dev-2' })).status).toBe(401);
  });

  it('mails links that open on a service bound to an IPv6 address', async () => {
    const v6 = await startHarness({ QUILLORY_SERVICE_HOST: '::1' });
    try {
      expect(v6.origin).toMatch(/^http:\/\/\[::1\]:\d+$/);
      expect((await call(v6, 'POST', '/auth/magic-link', { email: 'six@example.com', client: 'web' })).status).toBe(204);
      const { link } = lastMailedToken(v6);
      expect(link.origin).toBe(v6.origin);
      expect((await fetch(link)).status).toBe(200);
    } finally {
      await v6.close();
    }
  });

  it('keeps one account per address and a web link without client', async () => {
    const a = await signInDesktop(h, 'bo@example.com', 'd-a');
    await call(h, 'POST', '/auth/magic-link', { email: 'BO@example.com', client: 'web' });
    const { token, link } = lastMailedToken(h);
    expect(link.searchParams.has('client')).toBe(false);
    const v = await call(h, 'POST', '/auth/verify', { token, deviceId: 'd-b', deviceName: 'Chrome on Linux', platform: 'web' });
    expect(v.json.userId).toBe(a.userId);
  });

  it.each([
    ['not an address', { email: 'nobody', client: 'web' }, 400],
    ['no client', { email: 'a@example.com' }, 400],
    ['unknown client', { email: 'a@example.com', client: 'tv' }, 400],
    ['not json', '{', 400],
  ])('refuses %s', async (_name, body, status) => {
    const res =
      typeof body === 'string'
        ? await fetch(h.origin + '/auth/magic-link', { method: 'POST', headers: { 'content-type': 'application/json' }, body })
        : await fetch(h.origin + '/auth/magic-link', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify(body),
          });
    expect(res.status).toBe(status);
  });

  it('answers 429 (not 400) when an address asks for too many links, saying when it may ask again', async () => {
    const ask = () => call(h, 'POST', '/auth/magic-link', { email: 'c@example.com', client: 'web' }, { origin: 'quillory://localhost' });
    // The clock stands still between the asks: the wait it names is exact however long the machine takes.
    h.clock.frozen = Date.now();
    for (let i = 0; i < 5; i++) {
      expect((await ask()).status).toBe(204);
      h.clock.offset += 60_000;
    }
    const refused = await ask();
    expect(refused.status).toBe(429);
    // The first of the five leaves the ten-minute window five minutes from now.
    expect(refused.headers.get('retry-after')).toBe('300');
    expect(refused.headers.get('access-control-expose-headers')).toBe('retry-after');
    h.clock.offset += 300_000;
    expect((await ask()).status).toBe(204);
  });

  it('answers 429 when one client asks for too many links, whatever the addresses and whatever it says it forwards, saying when it may ask again', async () => {
    const ask = (i: number, headers: Record<string, string> = {}) =>
      call(h, 'POST', '/auth/magic-link', { email: `many-${i}@example.com`, client: 'web' }, headers);
    for (let i = 0; i < LINKS_PER_CLIENT; i++) expect((await ask(i, { 'x-forwarded-for': `10.0.0.${i}` })).status).toBe(204);
    const refused = await ask(LINKS_PER_CLIENT, { 'x-forwarded-for': '10.9.9.9' });
    expect(refused.status).toBe(429);
    // Within the ten-minute window, and the client is served again once it has passed.
    const wait = Number(refused.headers.get('retry-after'));
    expect(wait).toBeGreaterThan(0);
    expect(wait).toBeLessThanOrEqual(600);
    h.clock.offset += wait * 1000;
    expect((await ask(LINKS_PER_CLIENT + 1)).status).toBe(204);
  });

  it('counts links per forwarded client behind a trusted proxy', async () => {
    const proxied = await startHarness({ QUILLORY_TRUST_PROXY: '1' });
    try {
      const ask = (i: number, client: string) =>
        call(
          proxied,
          'POST',
          '/auth/magic-link',
          { email: `p-${i}@example.com`, client: 'web' },
          { 'x-forwarded-for': `203.0.113.7, ${client}` },
        );
      for (let i = 0; i < LINKS_PER_CLIENT; i++) expect((await ask(i, '198.51.100.1')).status).toBe(204);
      expect((await ask(LINKS_PER_CLIENT, '198.51.100.1')).status).toBe(429);
      expect((await ask(LINKS_PER_CLIENT + 1, '198.51.100.2')).status).toBe(204);
    } finally {
      await proxied.close();
    }
  });

  it('answers 401 for unknown, expired and used tokens', async () => {
    await call(h, 'POST', '/auth/magic-link', { email: 'e@example.com', client: 'web' });
    const { token } = lastMailedToken(h);
    const base = { deviceId: 'x1', deviceName: 'n', platform: 'web' };
    expect((await call(h, 'POST', '/auth/verify', { ...base, token: 'nope' })).status).toBe(401);
    expect((await call(h, 'POST', '/auth/verify', { ...base })).status).toBe(401);
    h.clock.offset = 16 * 60 * 1000;
    expect((await call(h, 'POST', '/auth/verify', { ...base, token })).status).toBe(401);
  });

  it('answers 409 for a device identifier of another account and keeps the token for the retry', async () => {
    await signInDesktop(h, 'first@example.com', 'shared-id');
    await call(h, 'POST', '/auth/magic-link', { email: 'second@example.com', client: 'desktop' });
    const { token } = lastMailedToken(h);
    const base = { token, deviceName: 'n', platform: 'desktop' };
    expect((await call(h, 'POST', '/auth/verify', { ...base, deviceId: 'shared-id' })).status).toBe(409);
    expect((await call(h, 'POST', '/auth/verify', { ...base, deviceId: 'fresh-id' })).status).toBe(200);
  });

  it('answers 412 without the address, and keeps the token, when the link is for another account than the device expects', async () => {
    const a = await signInDesktop(h, 'mine@example.com', 'dev-m');
    await call(h, 'POST', '/auth/magic-link', { email: 'theirs@example.com', client: 'desktop' });
    const { token } = lastMailedToken(h);
    const base = { token, deviceId: 'dev-m', deviceName: 'n', platform: 'desktop' };
    const asked = await call(h, 'POST', '/auth/verify', { ...base, expectedUserId: a.userId });
    expect(asked.status).toBe(412);
    expect(asked.json).toEqual({ error: 'other_account' });
    // Agreed: the device id is the other account's, so 409, then a fresh id signs in.
    expect((await call(h, 'POST', '/auth/verify', base)).status).toBe(409);
    expect((await call(h, 'POST', '/auth/verify', { ...base, deviceId: 'dev-n' })).status).toBe(200);
  });
});

describe('refresh tokens', () => {
  it('rotates at every renewal', async () => {
    const g = await signInDesktop(h, 'r@example.com', 'dev-r');
    const r1 = await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken });
    expect(r1.status).toBe(200);
    expect(r1.json.refreshToken).not.toBe(g.refreshToken);
    expect(r1.json).toMatchObject({ userId: g.userId, deviceId: 'dev-r' });
    expect((await call(h, 'GET', '/me', undefined, bearer(r1.json.accessToken))).status).toBe(200);
  });

  // Each step presents a token by its name and, when renewed, names the token it got.
  // "g" is the sign-in's token; every step runs within the grace after the first renewal.
  type Step = [presented: string, status: 200 | 401, named?: string];
  const replays: [string, Step[]][] = [
    [
      'a lost answer is answered again, and that line goes on',
      [
        ['g', 200, 'lost'],
        ['g', 200, 'a'],
        ['a', 200, 'b'],
        ['b', 200, 'c'],
      ],
    ],
    [
      'a lost answer is answered only once',
      [
        ['g', 200, 'lost'],
        ['g', 200, 'a'],
        ['g', 401],
        ['a', 401],
      ],
    ],
    [
      "a copy replayed in the grace, then the device's own successor: both lines end",
      [
        ['g', 200, 'own'],
        ['g', 200, 'copy'],
        ['own', 401],
        ['copy', 401],
      ],
    ],
    [
      'a copy that renewed on before the device came back: both lines end',
      [
        ['g', 200, 'own'],
        ['g', 200, 'copy'],
        ['copy', 200, 'copy2'],
        ['own', 401],
        ['copy2', 401],
        ['copy', 401],
      ],
    ],
    [
      'a token replayed after its successor was used ends the family',
      [
        ['g', 200, 'a'],
        ['a', 200, 'b'],
        ['g', 401],
        ['b', 401],
      ],
    ],
  ];

  it.each(replays)('%s', async (_name, steps) => {
    const g = await signInDesktop(h, 'replay@example.com', 'dev-replay');
    const tokens = new Map([['g', g.refreshToken as string]]);
    for (const [index, [presented, status, named]] of steps.entries()) {
      h.clock.offset = index * 1000;
      const r = await call(h, 'POST', '/auth/refresh', { refreshToken: tokens.get(presented) });
      expect(r.status, `step ${index + 1}: ${presented}`).toBe(status);
      if (named) tokens.set(named, r.json.refreshToken);
    }
  });

  it('a family ended by a replay stays ended after the user signs in again', async () => {
    const g = await signInDesktop(h, 'again@example.com', 'dev-again');
    const own = await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken });
    const copy = await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken });
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: own.json.refreshToken })).status).toBe(401);
    const fresh = await signInDesktop(h, 'again@example.com', 'dev-again');
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: copy.json.refreshToken })).status).toBe(401);
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: fresh.refreshToken })).status).toBe(200);
  });

  it('a rotated token replayed after the grace period ends the family, though its successor was never used', async () => {
    const g = await signInDesktop(h, 'late@example.com', 'dev-late');
    const r1 = await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken });
    h.clock.offset = REUSE_GRACE_MS + 1000;
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken })).status).toBe(401);
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: r1.json.refreshToken })).status).toBe(401);
  });

  it("keeps the browser's session in an HttpOnly cookie, renews it, and ends it at logout", async () => {
    await call(h, 'POST', '/auth/magic-link', { email: 'w@example.com', client: 'web' });
    const { token } = lastMailedToken(h);
    const v = await call(h, 'POST', '/auth/verify', {
      token,
      deviceId: 'web-1',
      deviceName: 'Chrome on Linux',
      platform: 'web',
      session: 'cookie',
    });
    expect(v.status).toBe(200);
    expect(v.json.refreshToken).toBeUndefined();
    const setCookie = v.headers.get('set-cookie')!;
    expect(setCookie).toMatch(/^quillory_session=[^;]+; Path=\/auth; Max-Age=\d+; HttpOnly; SameSite=Strict$/);
    const cookie = setCookie.split(';')[0]!;

    const r = await call(h, 'POST', '/auth/refresh', {}, { cookie });
    expect(r.status).toBe(200);
    expect(r.json.refreshToken).toBeUndefined();
    const cookie2 = r.headers.get('set-cookie')!.split(';')[0]!;
    expect(cookie2).not.toBe(cookie);

    expect((await call(h, 'POST', '/auth/logout', {}, { cookie: cookie2 })).status).toBe(204);
    expect((await call(h, 'POST', '/auth/refresh', {}, { cookie: cookie2 })).status).toBe(401);
    expect((await call(h, 'POST', '/auth/refresh', {})).status).toBe(401);
  });
});

describe('identity providers (development provider)', () => {
  async function runFlow(provider: string, client: string, decision: 'approve' | 'deny', email = 'idp@example.com', withCookie = true) {
    const providers = await call(h, 'GET', '/auth/oauth/providers');
    expect(providers.json).toEqual({ providers: ['google', 'apple'] });
    const start = await call(h, 'GET', `/auth/oauth/${provider}/start?client=${client}`);
    expect(start.status).toBe(302);
    const cookie = start.headers.get('set-cookie')!.split(';')[0]!;
    const authorize = new URL(start.headers.get('location')!);
    expect(authorize.pathname).toBe(`/dev/idp/${provider}/authorize`);
    const page = await call(h, 'GET', authorize.pathname + authorize.search);
    expect(page.text).toContain('Approve');
    const state = authorize.searchParams.get('state')!;
    const decided = await fetch(`${h.origin}/dev/idp/${provider}/decide`, {
      method: 'POST',
      redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ state, email, decision }).toString(),
    });
    const back = new URL(decided.headers.get('location')!);
    const cb = await call(h, 'GET', back.pathname + back.search, undefined, withCookie ? { cookie } : {});
    expect(cb.status).toBe(302);
    return new URL(cb.headers.get('location')!);
  }

  it('approving ends at /auth/callback with a token that verifies, marked for the desktop', async () => {
    const end = await runFlow('google', 'desktop', 'approve');
    expect(end.pathname).toBe('/auth/callback');
    expect(end.searchParams.get('client')).toBe('desktop');
    const token = end.searchParams.get('token')!;
    const v = await call(h, 'POST', '/auth/verify', { token, deviceId: 'g-1', deviceName: 'n', platform: 'desktop' });
    expect(v.status).toBe(200);
    const me = await call(h, 'GET', '/me', undefined, bearer(v.json.accessToken));
    expect(me.json.email).toBe('idp@example.com');
  });

  it.each([
    ['denying', 'apple', 'deny', true, 'oauth_cancelled'],
    ['a return to another browser (no flow cookie)', 'apple', 'approve', false, 'oauth_failed'],
    ['denying in another browser', 'google', 'deny', false, 'oauth_failed'],
  ] as const)('%s ends with error=%s', async (_n, provider, decision, withCookie, error) => {
    const end = await runFlow(provider, 'desktop', decision, 'idp@example.com', withCookie);
    expect(end.pathname).toBe('/auth/callback');
    expect(end.searchParams.get('error')).toBe(error);
    expect(end.searchParams.get('client')).toBe('desktop');
    expect(end.searchParams.has('token')).toBe(false);
  });

  it('refuses unknown providers and clients', async () => {
    expect((await call(h, 'GET', '/auth/oauth/github/start?client=web')).status).toBe(404);
    expect((await call(h, 'GET', '/auth/oauth/google/start?client=tv')).status).toBe(400);
  });
});

describe('logs', () => {
  it('never hold tokens, cookies or access_token', async () => {
    const g = await signInDesktop(h, 'log@example.com', 'dev-log');
    const r = await call(h, 'POST', '/auth/refresh', { refreshToken: g.refreshToken });
    await call(h, 'GET', `/sync?access_token=${encodeURIComponent(r.json.accessToken)}`);
    await call(h, 'GET', `/auth/callback?token=secret-looking-token`);
    const all = h.logs.join('\n');
    expect(h.logs.length).toBeGreaterThan(3);
    for (const secret of [g.accessToken, g.refreshToken, r.json.accessToken, r.json.refreshToken, 'secret-looking-token', 'access_token']) {
      expect(all).not.toContain(secret);
    }
  });
});

describe('requests from other pages of this site', () => {
  async function browserSession() {
    await call(h, 'POST', '/auth/magic-link', { email: 'site@example.com', client: 'web' });
    const { token } = lastMailedToken(h);
    const v = await call(h, 'POST', '/auth/verify', { token, deviceId: 'web-s', deviceName: 'n', platform: 'web', session: 'cookie' });
    return v.headers.get('set-cookie')!.split(';')[0]!;
  }
  const post = (path: string, cookie: string, headers: Record<string, string>) =>
    fetch(h.origin + path, { method: 'POST', headers: { cookie, ...headers }, body: '{}' });

  it.each([
    ['a text/plain body', '/auth/logout', { 'content-type': 'text/plain;charset=UTF-8' }, 415],
    ['a form body', '/auth/logout', { 'content-type': 'application/x-www-form-urlencoded' }, 415],
    ['no content type', '/auth/refresh', {}, 415],
    ['JSON from another origin', '/auth/logout', { 'content-type': 'application/json', origin: 'http://127.0.0.1:9999' }, 403],
    ['JSON from another origin', '/auth/refresh', { 'content-type': 'application/json', origin: 'https://evil.example' }, 403],
    // A sandboxed or opaque page: nothing says it is ours.
    ['JSON from a hidden origin', '/auth/refresh', { 'content-type': 'application/json', origin: 'null' }, 403],
  ])('refuse %s to %s with the session cookie, and the session lives on', async (_n, path, headers, status) => {
    const cookie = await browserSession();
    expect((await post(path, cookie, headers as Record<string, string>)).status).toBe(status);
    expect((await call(h, 'POST', '/auth/refresh', {}, { cookie })).status).toBe(200);
  });

  it.each([
    ['its own origin', () => h.origin],
    ['an allowed origin', () => 'quillory://localhost'],
  ])('accept JSON from %s', async (_n, origin) => {
    const cookie = await browserSession();
    expect((await post('/auth/refresh', cookie, { 'content-type': 'application/json; charset=utf-8', origin: origin() })).status).toBe(200);
  });
});
