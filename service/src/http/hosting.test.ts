import { writeFileSync } from 'node:fs';
import { get } from 'node:http';
import path from 'node:path';
import { brotliCompressSync, brotliDecompressSync, gunzipSync, gzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, startHarness, type Harness } from '../testing/harness.js';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h.close();
});

describe('hosting of the browser build', () => {
  it.each([
    '/',
    '/auth/callback?token=abc&client=desktop',
    '/settings/account',
    '/window/notes/n-1',
    '/_redirects',
    '/_headers',
    '/..%2f..%2fetc/passwd',
  ])('answers %s with the start page and its security policy', async (p) => {
    const res = await call(h, 'GET', p);
    expect(res.status).toBe(200);
    expect(res.text).toContain('<div id=root>');
    expect(res.headers.get('content-type')).toBe('text/html; charset=utf-8');
    const csp = res.headers.get('content-security-policy')!;
    expect(csp).toContain("default-src 'self'");
    expect(csp).toContain("object-src 'none'");
    expect(csp).toContain(`connect-src 'self' http://127.0.0.1:3010 ws://127.0.0.1:3010 ${h.origin}`);
    expect(res.headers.get('referrer-policy')).toBe('no-referrer');
  });

  it('serves fingerprinted assets for a year, without the policy', async () => {
    const res = await call(h, 'GET', '/assets/index-abcd1234.js');
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('text/javascript; charset=utf-8');
    expect(res.headers.get('cache-control')).toBe('public, max-age=31536000, immutable');
    expect(res.headers.get('content-security-policy')).toBeNull();
  });

  it.each(['/assets/index-00000000.js', '/assets/', '/assets/nested/missing.css', '/favicon.ico'])(
    'answers a missing file %s with 404, not the start page',
    async (p) => {
      for (const method of ['GET', 'HEAD']) {
        const res = await call(h, method, p);
        expect(res.status).toBe(404);
        expect(res.headers.get('content-type')).toBe('text/plain; charset=utf-8');
        expect(res.headers.get('content-security-policy')).toBeNull();
        expect(res.text).not.toContain('<div id=root>');
      }
    },
  );

  it("does not answer writes to pages, and keeps the service's own paths", async () => {
    expect((await call(h, 'POST', '/today', {})).status).toBe(405);
    expect((await call(h, 'GET', '/auth/verify')).status).toBe(405);
    expect((await call(h, 'GET', '/me/unknown')).status).toBe(404);
  });
});

describe('compressed copies of the build', () => {
  const script = Buffer.from('export const startup = "Quillory";\n'.repeat(400));
  beforeAll(() => {
    const assets = path.join(h.service.ctx.config.appDist, 'assets');
    writeFileSync(path.join(assets, 'startup-12345678.js'), script);
    writeFileSync(path.join(assets, 'startup-12345678.js.br'), brotliCompressSync(script));
    writeFileSync(path.join(assets, 'startup-12345678.js.gz'), gzipSync(script));
  });

  /** The answer's headers and its body as sent, not decoded. */
  function fetchRaw(p: string, acceptEncoding?: string, method = 'GET') {
    return new Promise<{ headers: Record<string, string | string[] | undefined>; body: Buffer }>((resolve, reject) => {
      const headers = acceptEncoding === undefined ? {} : { 'accept-encoding': acceptEncoding };
      get(`${h.origin}${p}`, { headers, method }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
  }
  const decode: Record<string, (b: Buffer) => Buffer> = { br: brotliDecompressSync, gzip: gunzipSync, none: (b) => b };

  it.each([
    ['gzip, deflate, br, zstd', 'br'],
    ['gzip, deflate', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['BR;q=0.5, gzip;q=1', 'br'],
    ['*', 'br'],
    ['*, br;q=0', 'gzip'],
    ['br;q=0, gzip;q=0.000', 'none'],
    ['identity', 'none'],
    [undefined, 'none'],
  ])('Accept-Encoding %s gets %s', async (accept, encoding) => {
    const res = await fetchRaw('/assets/startup-12345678.js', accept);
    expect(res.headers['content-encoding']).toBe(encoding === 'none' ? undefined : encoding);
    expect(res.headers['vary']).toBe('Accept-Encoding');
    expect(res.headers['content-type']).toBe('text/javascript; charset=utf-8');
    expect(res.headers['cache-control']).toBe('public, max-age=31536000, immutable');
    expect(Number(res.headers['content-length'])).toBe(res.body.length);
    expect(decode[encoding]!(res.body).equals(script)).toBe(true);
  });

  it('answers HEAD with the headers of the copy, and a file without copies as it stands', async () => {
    const head = await fetchRaw('/assets/startup-12345678.js', 'br', 'HEAD');
    expect(head.headers['content-encoding']).toBe('br');
    expect(Number(head.headers['content-length'])).toBe(brotliCompressSync(script).length);
    const plain = await fetchRaw('/assets/index-abcd1234.js', 'br, gzip');
    expect(plain.headers['content-encoding']).toBeUndefined();
    expect(plain.headers['vary']).toBeUndefined();
    expect(plain.body.toString()).toBe('export {};\n');
  });
});

describe('CORS', () => {
  it.each(['quillory://localhost', 'http://127.0.0.1:5180'])('lets %s call with credentials', async (origin) => {
    const pre = await fetch(h.origin + '/auth/verify', {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe(origin);
    expect(pre.headers.get('access-control-allow-credentials')).toBe('true');
    expect(pre.headers.get('access-control-allow-headers')).toContain('authorization');
    const get = await fetch(h.origin + '/auth/oauth/providers', { headers: { origin } });
    expect(get.headers.get('access-control-allow-origin')).toBe(origin);
  });

  it('gives other origins nothing', async () => {
    const res = await fetch(h.origin + '/auth/oauth/providers', { headers: { origin: 'https://evil.example' } });
    expect(res.headers.get('access-control-allow-origin')).toBeNull();
  });
});
