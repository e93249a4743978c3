import { mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadConfig, loadTokenSecret } from './config.js';

const tmp = () => mkdtempSync(path.join(tmpdir(), 'quillory-config-'));

describe('token secret', () => {
  it('is generated once, kept readable by the owner only, and read back', () => {
    const dir = tmp();
    const first = loadTokenSecret(undefined, dir);
    expect(first.length).toBe(32);
    expect(statSync(path.join(dir, 'token-secret')).mode & 0o777).toBe(0o600);
    expect(loadTokenSecret(undefined, dir).equals(first)).toBe(true);
  });

  it('comes from QUILLORY_TOKEN_SECRET when set, and refuses a short one', () => {
    const dir = tmp();
    const s = 'x'.repeat(40);
    expect(loadTokenSecret(s, dir).toString()).toBe(s);
    expect(() => loadTokenSecret('short', dir)).toThrow(/at least 32/);
  });

  it('refuses a damaged secret file instead of replacing it', () => {
    const dir = tmp();
    writeFileSync(path.join(dir, 'token-secret'), 'not hex');
    expect(() => loadTokenSecret(undefined, dir)).toThrow(/does not hold a token secret/);
  });
});

describe('settings', () => {
  it('default to 127.0.0.1:3010, with the port, data folder and test switch from the environment', () => {
    const dir = tmp();
    const c = loadConfig({ QUILLORY_SERVICE_DATA: dir });
    expect([c.host, c.port, c.publicOrigin, c.allowTestMint]).toEqual(['127.0.0.1', 3010, 'http://127.0.0.1:3010', false]);
    const d = loadConfig({ QUILLORY_SERVICE_DATA: dir, QUILLORY_SERVICE_PORT: '4123', QUILLORY_TEST_MINT: '1' });
    expect([d.port, d.publicOrigin, d.allowTestMint, d.dataDir]).toEqual([4123, 'http://127.0.0.1:4123', true, dir]);
    expect(() => loadConfig({ QUILLORY_SERVICE_DATA: dir, QUILLORY_SERVICE_PORT: 'http' })).toThrow();
  });

  it.each([
    [{}, true],
    [{ QUILLORY_SERVICE_HOST: '::1' }, true],
    [{ QUILLORY_SERVICE_HOST: 'localhost', QUILLORY_PUBLIC_ORIGIN: 'http://[::1]:3010' }, true],
    [{ QUILLORY_SERVICE_HOST: '0.0.0.0' }, false],
    [{ QUILLORY_PUBLIC_ORIGIN: 'https://planner.example.com' }, false],
    [{ QUILLORY_PUBLIC_ORIGIN: 'http://192.168.1.5:3010' }, false],
    [{ QUILLORY_SERVICE_HOST: '0.0.0.0', QUILLORY_DEV_MAIL: '1' }, true],
    [{ QUILLORY_DEV_MAIL: '0' }, false],
  ])('offer the development mailer and provider for %o: %s', (env, on) => {
    expect(loadConfig({ QUILLORY_SERVICE_DATA: tmp(), ...env }).devMode).toBe(on);
  });

  it('write an IPv6 host in brackets in the public origin', () => {
    expect(loadConfig({ QUILLORY_SERVICE_DATA: tmp(), QUILLORY_SERVICE_HOST: '::1' }).publicOrigin).toBe('http://[::1]:3010');
  });
});
