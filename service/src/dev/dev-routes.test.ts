// The development mailer's inbox and the approve-anything identity provider
// sign anybody in: with development mode off no route of theirs may answer.
import { request } from 'node:http';
import { afterEach, describe, expect, it } from 'vitest';
import { call, startHarness, type Harness } from '../testing/harness.js';

const opened: Harness[] = [];
afterEach(async () => {
  while (opened.length) await opened.pop()!.close();
});
async function start(env: Record<string, string>) {
  const h = await startHarness(env);
  opened.push(h);
  return h;
}

const devRoutes: [string, string, unknown?][] = [
  ['GET', '/dev/mail'],
  ['GET', '/dev/mail/latest?email=a%40example.com'],
  ['GET', '/dev/idp/google/authorize?state=s'],
  ['POST', '/dev/idp/apple/decide'],
];

describe('development mode', () => {
  it('offers its pages when on', async () => {
    const h = await start({});
    expect((await call(h, 'GET', '/dev/mail')).status).toBe(200);
    expect((await call(h, 'GET', '/dev/idp/google/authorize?state=s')).status).toBe(200);
  });

  it.each([
    ['switched off', { QUILLORY_DEV_MAIL: '0' }],
    ['on loopback behind a proxy for a real host', { QUILLORY_PUBLIC_ORIGIN: 'https://planner.example.com' }],
  ])('%s: its pages are not found, no provider is offered, and links are refused unsent', async (_n, env) => {
    const h = await start(env);
    for (const [method, path] of devRoutes) expect([method, path, (await call(h, method, path)).status]).toEqual([method, path, 404]);
    expect((await call(h, 'GET', '/auth/oauth/providers')).json).toEqual({ providers: [] });
    const begun = await call(h, 'GET', '/auth/oauth/google/start?client=web');
    expect(new URL(begun.headers.get('location')!).searchParams.get('error')).toBe('oauth_failed');

    const link = await call(h, 'POST', '/auth/magic-link', { email: 'nomail@example.com', client: 'web' });
    expect([link.status, link.json]).toEqual([503, { error: 'mail_unavailable' }]);
    expect(h.printed).toEqual([]);
    expect(h.service.ctx.db.prepare('SELECT COUNT(*) AS n FROM sign_in_tokens').get()).toEqual({ n: 0 });
  });

  it('shows sign-in links only to this machine under a loopback name, not through a proxy for the public name', async () => {
    const h = await start({ QUILLORY_DEV_MAIL: '1', QUILLORY_PUBLIC_ORIGIN: 'https://planner.example.com' });
    expect((await call(h, 'POST', '/auth/magic-link', { email: 'a@example.com', client: 'web' })).status).toBe(204);
    const get = (target: string, host: string) =>
      new Promise<{ status: number; body: string }>((resolve, reject) => {
        const url = new URL(h.origin);
        request({ host: url.hostname, port: url.port, path: target, headers: { host } }, (res) => {
          let body = '';
          res.on('data', (d: Buffer) => (body += d.toString()));
          res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
        })
          .on('error', reject)
          .end();
      });
    const local = new URL(h.origin).host;
    expect((await get('/dev/mail', local)).body).toContain('/auth/callback?token=');
    expect((await get('/dev/mail/latest?email=a%40example.com', local)).status).toBe(200);
    const proxied = await get('/dev/mail', 'planner.example.com');
    expect([proxied.status, proxied.body.includes('a@example.com'), proxied.body.includes('token=')]).toEqual([200, true, false]);
    expect((await get('/dev/mail/latest?email=a%40example.com', 'planner.example.com')).status).toBe(403);
  });
});
