import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiRequest, readField, syncSocketUrl } from './client';
import { installFakeService } from './testing/fake-service';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('apiRequest', () => {
  it.each([
    [200, { a: 1 }, undefined, { ok: true, body: { a: 1 } }],
    [204, undefined, undefined, { ok: true }],
    [200, undefined, 'not json', { ok: true }],
    [401, undefined, undefined, { ok: false, failure: 'unauthorized' }],
    [403, undefined, undefined, { ok: false, failure: 'forbidden' }],
    [409, undefined, undefined, { ok: false, failure: 'conflict' }],
    [400, undefined, undefined, { ok: false, failure: 'failed', status: 400 }],
    [429, undefined, undefined, { ok: false, failure: 'failed', status: 429 }],
    [500, undefined, undefined, { ok: false, failure: 'failed', status: 500 }],
  ])('status %i gives %j', async (status, body, text, expected) => {
    installFakeService({ 'GET /x': { status, body, text } });
    expect(await apiRequest({ path: '/x', method: 'GET' })).toMatchObject(expected);
  });

  it('never throws: no connection and a hung request are both "offline"', async () => {
    installFakeService({ 'GET /down': 'offline', 'GET /hung': 'hang' });
    expect(await apiRequest({ path: '/down', method: 'GET' })).toEqual({ ok: false, failure: 'offline' });
    expect(await apiRequest({ path: '/hung', method: 'GET', timeoutMs: 50 })).toEqual({ ok: false, failure: 'offline' });
  });

  it('sends a body and a bearer token only when given, always with credentials', async () => {
    const service = installFakeService({ 'POST /a': { status: 204 }, 'GET /b': { status: 204 } });
    await apiRequest({ path: '/a', method: 'POST', body: { email: 'x' }, accessToken: 't0k' });
    await apiRequest({ path: '/b', method: 'GET' });
    expect(service.seen[0]).toMatchObject({
      headers: { 'content-type': 'application/json', authorization: 'Bearer t0k' },
      body: { email: 'x' },
      credentials: 'include',
    });
    expect(service.seen[1]!.headers).toEqual({});
    expect(service.seen[1]!.body).toBeUndefined();
  });
});

describe('syncSocketUrl', () => {
  it('uses wss for an https origin, ws otherwise, with the token in the query', () => {
    expect(syncSocketUrl('a b+c', 'https://api.example.com/ignored')).toBe('wss://api.example.com/sync?access_token=a+b%2Bc');
    expect(syncSocketUrl('t', 'http://127.0.0.1:3010')).toBe('ws://127.0.0.1:3010/sync?access_token=t');
  });
});

describe('readField', () => {
  it.each([null, 3, 'text', {}, undefined])('of %j is absent', (value) => {
    expect(readField(value, 'key')).toBeUndefined();
  });
  it('reads own fields of objects and arrays', () => {
    expect(readField({ key: 0 }, 'key')).toBe(0);
    expect(readField([5], '0')).toBe(5);
    expect(readField({}, 'toString')).toBeUndefined();
  });
});
