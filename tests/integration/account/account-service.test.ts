// The account side against the real local service (REST and sync socket in
// one process, on a free port): a device revoked from another one hears
// `revoked` on its socket and wipes its data; sign-out sends unsent changes
// first, and they reach the account's other devices.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { lastMailedToken, signInDesktop, startHarness, type Harness } from '../../../service/src/testing/harness';
import { openDesktopDatabase } from '../../../app/data/desktop-adapter';
import { runMigrations } from '../../../app/data/schema';
import { createTestDesktop, type TestDesktop } from '../../../app/data/testing/test-host';
import { createSyncEngine, syncSchemaVersion, type SyncEngine } from '../../../app/sync/engine';
import { createSocketTransport, scriptTimers, type WebSocketLike } from '../../../app/sync/transport';
import { installFakeLocks } from '../../../app/account/testing/fake-service';
import { createMemoryStorage } from '../../../app/account/web-storage';
import { waitForCheck as waitFor } from '../../support/wait';

let dir: string;
let service: Harness;
let desktops: TestDesktop[];
let engines: SyncEngine[];

beforeEach(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'quillory-account-service-'));
  desktops = [];
  engines = [];
  service = await startHarness();
  vi.stubEnv('VITE_QUILLORY_SERVICE_ORIGIN', service.origin);
  vi.stubGlobal('localStorage', createMemoryStorage());
  installFakeLocks();
});

afterEach(async () => {
  for (const e of engines) await e.stop();
  for (const d of desktops) d.close();
  await service.close();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  rmSync(dir, { recursive: true, force: true });
});

/** This test's window of a desktop device: the account modules, its database and the bridge. */
async function openDevice() {
  vi.resetModules();
  const desktop = createTestDesktop({ file: path.join(dir, `device-${desktops.length}.sqlite3`) });
  desktops.push(desktop);
  const host = desktop.host('main');
  vi.stubGlobal('__QUILLORY_HOST__', host);
  const db = await openDesktopDatabase(host);
  await runMigrations(db);
  const modules = {
    signIn: await import('../../../app/account/sign-in'),
    tokens: await import('../../../app/account/tokens'),
    account: await import('../../../app/account/account-state'),
    device: await import('../../../app/account/device'),
    signOut: await import('../../../app/account/sign-out'),
    wipe: await import('../../../app/account/wipe'),
    client: await import('../../../app/account/client'),
  };
  return { desktop, db, ...modules };
}

async function signIn(device: Awaited<ReturnType<typeof openDevice>>, email: string) {
  expect(await device.signIn.requestMagicLink(email)).toEqual({ outcome: 'sent' });
  expect(await device.signIn.verifySignIn(lastMailedToken(service).token, device.db, true)).toEqual({ outcome: 'signed-in' });
}

function engineFor(device: Awaited<ReturnType<typeof openDevice>>, onRevoked: () => void = () => {}, db = device.db) {
  const engine = createSyncEngine({
    db,
    transport: createSocketTransport({
      resolveUrl: async () => {
        const token = await device.tokens.getAccessToken();
        if (!token.ok) throw new Error(`no access token: ${token.reason}`);
        return device.client.syncSocketUrl(token.token);
      },
      createSocket: (url) => new WebSocket(url) as unknown as WebSocketLike,
    }),
    timers: scriptTimers,
    deviceId: device.device.getDeviceId(),
    actor: device.account.getAccount().userId!,
    schemaVersion: syncSchemaVersion,
    now: Date.now,
    newId: () => crypto.randomUUID(),
    onRevoked,
    yieldTurn: () => new Promise((resolve) => setImmediate(resolve)),
  });
  engines.push(engine);
  return engine;
}

const count = async (db: { query(sql: string): Promise<Record<string, unknown>[]> }, table: string) =>
  Number((await db.query(`SELECT COUNT(*) AS n FROM ${table}`))[0]!.n);

describe('against the real local service', () => {
  it('a device revoked from another one hears "revoked" on its socket, wipes its data and signs out with the notice', async () => {
    const b = await openDevice();
    await signIn(b, 'rev@example.com');
    const engine = engineFor(b, () => void b.wipe.handleDeviceRevoked(b.db));
    await engine.start();
    const now = Date.now();
    await engine.write([
      { table: 'tasks', row: { id: crypto.randomUUID(), created_at: now, updated_at: now, title: 'on b', sort_key: 'a' } },
    ]);
    await waitFor(async () => (await count(b.db, 'outbox')) === 0 && engine.status() === 'idle');
    expect(await count(b.db, 'tasks')).toBe(1);

    const a = await signInDesktop(service, 'rev@example.com', 'device-a');
    const list = await (await fetch(`${service.origin}/devices`, { headers: { authorization: `Bearer ${a.accessToken}` } })).json();
    const bId = b.device.getDeviceId();
    expect(list.devices.map((d: { id: string }) => d.id).sort()).toEqual(['device-a', bId].sort());
    const revoked = await fetch(`${service.origin}/devices/${bId}`, {
      method: 'DELETE',
      headers: { authorization: `Bearer ${a.accessToken}` },
    });
    expect(revoked.status).toBe(204);

    await waitFor(() => !b.account.getAccount().userId);
    expect(await count(b.db, 'tasks')).toBe(0);
    expect(b.account.getAccount().notice).toBe(
      'This device was removed from your account. Its local data was deleted. Sign in to set it up again.',
    );
    expect(b.desktop.keychain).toBeNull();
    expect(b.device.getDeviceId()).not.toBe(bId);
    expect(engine.status()).toBe('offline');
  });

  it('sign-out sends unsent changes first; another device of the account receives them', async () => {
    const b = await openDevice();
    await signIn(b, 'out@example.com');
    const userId = b.account.getAccount().userId!;
    const engine = engineFor(b);
    // Written while the engine is not connected: it stays in the outbox.
    const now = Date.now();
    const taskId = crypto.randomUUID();
    await engine.write([{ table: 'tasks', row: { id: taskId, created_at: now, updated_at: now, title: 'unsent', sort_key: 'a' } }]);
    expect(await b.signOut.countUnsent(b.db)).toBeGreaterThan(0);
    await engine.start();
    expect(await b.signOut.sendPendingChanges(b.db, engine)).toBe(true);
    await b.signOut.signOut(b.db, engine);
    expect(await count(b.db, 'tasks')).toBe(0);
    expect(b.account.getAccount()).toEqual({ isSignedIn: false });

    // The account's other device gets the change from the service.
    const a = await openDevice();
    const other = await signInDesktop(service, 'out@example.com', 'device-c');
    expect(other.userId).toBe(userId);
    a.account.markSignedIn(userId);
    a.tokens.cacheAccess({ userId, deviceId: 'device-c', accessToken: other.accessToken, accessExpiresAt: Date.now() + 600_000 });
    localStorage.setItem('quillory.deviceId', 'device-c');
    const engineA = engineFor(a);
    await engineA.start();
    await waitFor(async () => (await a.db.query('SELECT title FROM tasks WHERE id = ?', [taskId])).length === 1);
    expect((await a.db.query('SELECT title FROM tasks WHERE id = ?', [taskId]))[0]!.title).toBe('unsent');
  });

  it('sign-out counts the note edits a closed window left unsent, and sends them first', async () => {
    const b = await openDevice();
    await signIn(b, 'notes@example.com');
    const userId = b.account.getAccount().userId!;
    const main = engineFor(b);
    await main.start();
    await waitFor(() => main.status() === 'idle');
    // A note window edits while its own socket never connects, then closes.
    const noteWindow = engineFor(b, () => {}, await openDesktopDatabase(b.desktop.host('note-n1')));
    const note = await noteWindow.openNote('n1');
    note.doc.getText('body').insert(0, 'written in a window that closed');
    await waitFor(async () => (await b.signOut.countUnsent(b.db)) === 1);
    note.release();
    await noteWindow.stop();

    expect(await b.signOut.sendPendingChanges(b.db, main)).toBe(true);
    await b.signOut.signOut(b.db, main);

    const a = await openDevice();
    const other = await signInDesktop(service, 'notes@example.com', 'device-d');
    a.account.markSignedIn(userId);
    a.tokens.cacheAccess({ userId, deviceId: 'device-d', accessToken: other.accessToken, accessExpiresAt: Date.now() + 600_000 });
    localStorage.setItem('quillory.deviceId', 'device-d');
    const engineA = engineFor(a);
    await engineA.start();
    const seen = await engineA.openNote('n1');
    await waitFor(() => seen.doc.getText('body').toString() === 'written in a window that closed');
  });
});
