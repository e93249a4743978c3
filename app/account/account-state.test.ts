import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryStorage } from './web-storage';

let storage: Storage;

async function load() {
  vi.resetModules();
  return { account: await import('./account-state'), device: await import('./device') };
}

beforeEach(() => {
  storage = createMemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('stored account', () => {
  it.each([
    ['{"userId":"u","isSignedIn":"true"}', { isSignedIn: false }],
    ['not json', { isSignedIn: false }],
    ['[1]', { isSignedIn: false }],
    ['{"userId":"u","isSignedIn":false}', { isSignedIn: false, userId: 'u' }],
    ['{"userId":"u","isSignedIn":true}', { isSignedIn: true, userId: 'u' }],
  ])('%s reads as %j', async (text, state) => {
    storage.setItem('quillory.account', text);
    const { account } = await load();
    expect(account.getAccount()).toEqual(state);
  });

  it('markSignedOut keeps the user, or removes the record when there is none', async () => {
    const { account } = await load();
    account.markSignedOut('n1');
    expect(storage.getItem('quillory.account')).toBeNull();
    account.markSignedIn('u');
    account.markSignedOut('n2');
    expect(account.getAccount()).toEqual({ isSignedIn: false, userId: 'u', notice: 'n2' });
    account.clearNotice();
    expect(account.getAccount().notice).toBeUndefined();
  });

  it('follows other windows through storage events (its key or a cleared storage) and focus, keeping its notice', async () => {
    const { account } = await load();
    const target = new EventTarget();
    account.followAccountChanges(target as unknown as Window);
    account.markSignedOut('mine');
    storage.setItem('quillory.account', JSON.stringify({ userId: 'u2', isSignedIn: true }));
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'quillory.theme' }));
    expect(account.getAccount().isSignedIn).toBe(false);
    target.dispatchEvent(Object.assign(new Event('storage'), { key: null }));
    expect(account.getAccount()).toEqual({ isSignedIn: true, userId: 'u2', notice: 'mine' });
    storage.removeItem('quillory.account');
    target.dispatchEvent(new Event('focus'));
    expect(account.getAccount().isSignedIn).toBe(false);
  });

  it('isCurrentAccount reads storage, so a window sees another window signing out at once', async () => {
    const { account } = await load();
    account.markSignedIn('u1');
    expect(account.isCurrentAccount('u1')).toBe(true);
    storage.setItem('quillory.account', JSON.stringify({ userId: 'u1', isSignedIn: false }));
    expect(account.isCurrentAccount('u1')).toBe(false);
  });
});

describe('device identity', () => {
  it('keeps one identifier until forgotten', async () => {
    const { device } = await load();
    const a = device.getDeviceId();
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(device.getDeviceId()).toBe(a);
    device.forgetDeviceId();
    expect(device.getDeviceId()).not.toBe(a);
    storage.setItem('quillory.deviceId', '');
    expect(device.getDeviceId()).toBe('');
  });

  it.each([
    [
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0',
      'Edge on Windows',
      'Desktop app on Windows',
    ],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36', 'Chrome on Android', 'Desktop app on Android'],
    [
      'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1',
      'Safari on iPhone',
      'Desktop app on iPhone',
    ],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0', 'Firefox on Linux', 'Desktop app on Linux'],
    ['curl/8', 'Unknown on Unknown', 'Desktop app on Unknown'],
  ])('%s', async (ua, browser, desktop) => {
    const { device } = await load();
    expect(device.browserDeviceName(ua)).toBe(browser);
    expect(device.desktopDeviceName(ua)).toBe(desktop);
  });
});
