import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import type { SyncEngine } from '../sync/engine';
import { openTestDatabase } from '../sync/testing/database';
import { installTestHost, removeTestHost } from '../data/testing/test-host';
import { grantBody, installFakeLocks, installFakeService } from './testing/fake-service';
import { createMemoryStorage } from './web-storage';

let storage: Storage;

async function load() {
  vi.resetModules();
  return {
    signOut: await import('./sign-out'),
    wipe: await import('./wipe'),
    account: await import('./account-state'),
    tokens: await import('./tokens'),
    client: await import('./client'),
  };
}

function fakeDb(opts: { outbox?: number; failWipe?: boolean } = {}) {
  const statements: string[] = [];
  const db = {
    statements,
    async query(sql: string) {
      statements.push(sql);
      return [{ total: opts.outbox ?? 0 }];
    },
    async transaction<T>(body: (tx: { exec(sql: string): Promise<void> }) => Promise<T>) {
      const mine: string[] = [];
      const result = await body({
        exec: async (sql: string) => {
          if (opts.failWipe && sql === 'DELETE FROM notes') throw new Error('disk I/O error');
          mine.push(sql);
        },
      });
      statements.push(...mine);
      return result;
    },
  };
  return db as unknown as DatabaseAdapter & { statements: string[] };
}

const engine = () =>
  ({ stop: vi.fn(async () => {}), settled: vi.fn(async () => {}) }) as unknown as SyncEngine & { stop: ReturnType<typeof vi.fn> };

beforeEach(() => {
  storage = createMemoryStorage();
  vi.stubGlobal('localStorage', storage);
  installFakeLocks();
  storage.setItem('quillory.account', JSON.stringify({ userId: 'u1', isSignedIn: true }));
  storage.setItem('quillory.deviceId', 'dev-1');
  storage.setItem('quillory.onboarded', '1');
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeTestHost();
});

describe('signOut', () => {
  it('stops the engine, unregisters the device, ends the session, then wipes every table and forgets everything', async () => {
    const host = installTestHost();
    host.desktop.keychain = 'refresh';
    const service = installFakeService({
      'POST /auth/refresh': { status: 200, body: grantBody('u1', { refreshToken: 'r2' }) },
      'DELETE /devices/dev-1': { status: 204 },
      'POST /auth/logout': { status: 204 },
    });
    const m = await load();
    const db = fakeDb();
    const e = engine();
    await m.signOut.signOut(db, e);
    expect(e.stop).toHaveBeenCalled();
    expect(service.seen.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /auth/refresh', 'DELETE /devices/dev-1', 'POST /auth/logout']);
    expect(db.statements).toEqual(m.wipe.WIPED_TABLES.map((t) => `DELETE FROM ${t}`));
    expect([...Array(storage.length).keys()].map((i) => storage.key(i))).toEqual([]);
    expect(host.desktop.keychain).toBeNull();
    expect(m.account.getAccount()).toEqual({ isSignedIn: false });
  });

  it('offline still wipes, forgets the tokens and shows the sign-in page without a notice', async () => {
    const host = installTestHost();
    host.desktop.keychain = 'refresh';
    installFakeService({ 'POST /auth/refresh': 'offline', 'POST /auth/logout': 'offline' });
    const m = await load();
    const db = fakeDb();
    await m.signOut.signOut(db, engine());
    expect(db.statements).toContain('DELETE FROM note_updates');
    expect(host.desktop.keychain).toBeNull();
    expect(storage.getItem('quillory.deviceId')).toBeNull();
    expect(m.account.getAccount()).toEqual({ isSignedIn: false });
  });

  it('a hung service never keeps the device signed in', async () => {
    installFakeService({ 'POST /auth/refresh': 'hang', 'POST /auth/logout': 'hang' });
    const m = await load();
    m.client.timeouts.requestMs = 50;
    await m.signOut.signOut(fakeDb(), engine());
    expect(m.account.getAccount().isSignedIn).toBe(false);
  });

  it('a failed wipe leaves the device signed out with its user kept, so another user cannot inherit the data', async () => {
    installFakeService({ 'POST /auth/refresh': 'offline', 'POST /auth/logout': 'offline' });
    const m = await load();
    await expect(m.signOut.signOut(fakeDb({ failWipe: true }), engine())).rejects.toThrow('disk I/O error');
    expect(JSON.parse(storage.getItem('quillory.account')!)).toEqual({ userId: 'u1', isSignedIn: false });
    expect(storage.getItem('quillory.deviceId')).toBe('dev-1');
  });
});

describe('revocation', () => {
  it('wipes and signs out with the revoked notice', async () => {
    const m = await load();
    const db = fakeDb();
    await m.wipe.handleDeviceRevoked(db);
    expect(db.statements).toHaveLength(8);
    expect(m.account.getAccount()).toEqual({
      isSignedIn: false,
      notice: 'This device was removed from your account. Its local data was deleted. Sign in to set it up again.',
    });
    expect(storage.getItem('quillory.onboarded')).toBeNull();
  });
});

describe('waitUntilSent', () => {
  it('returns true once nothing is unsent, false after the rounds run out (sleeping after each)', async () => {
    const m = await load();
    const sleep = vi.fn(async () => {});
    let left = 2;
    expect(await m.signOut.waitUntilSent({ settled: async () => {}, countUnsent: async () => left--, sleep })).toBe(true);
    expect(sleep).toHaveBeenCalledTimes(2);
    sleep.mockClear();
    expect(await m.signOut.waitUntilSent({ settled: async () => {}, countUnsent: async () => 3, sleep })).toBe(false);
    expect(sleep).toHaveBeenCalledTimes(20);
    expect(sleep).toHaveBeenCalledWith(500);
  });

  it('counts the outbox and the notes whose edits were not confirmed', async () => {
    const m = await load();
    const db = await openTestDatabase();
    try {
      expect(await m.signOut.countUnsent(db)).toBe(0);
      await db.exec("INSERT INTO outbox (id, batch_id, change) VALUES ('c1', 'b', '{}'), ('c2', 'b', '{}')");
      await db.exec("INSERT INTO sync_state (key, value) VALUES ('note_unsent:n1', 't'), ('note_unsent:n2', 't'), ('hlc', 'x')");
      expect(await m.signOut.countUnsent(db)).toBe(4);
    } finally {
      db.close();
    }
  });
});

describe('parsing', () => {
  it('drops devices with a missing or wrong field and keeps the service order', async () => {
    const m = await load();
    expect(
      m.signOut.parseDeviceList({
        currentDeviceId: 'b',
        devices: [
          { id: 'b', name: '', platform: 'web', createdAt: 2 },
          { id: 'x', name: 'no date', platform: 'web' },
          { id: 'a', name: 'A', platform: 'desktop', createdAt: 1, lastSeenAt: 'soon' },
        ],
      }),
    ).toEqual({
      currentDeviceId: 'b',
      devices: [
        { id: 'b', name: '', platform: 'web', createdAt: 2 },
        { id: 'a', name: 'A', platform: 'desktop', createdAt: 1 },
      ],
    });
    expect(m.signOut.parseDeviceList({ devices: [] })).toBeUndefined();
    expect(m.signOut.parseAccount({ deletionAt: 5 })).toBeUndefined();
    expect(m.signOut.parseAccount({ email: 'a@b.c', deletionAt: 5 })).toEqual({ email: 'a@b.c', deletionAt: 5 });
  });
});
