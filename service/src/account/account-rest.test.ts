import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bearer, call, signInDesktop, startHarness, type Harness } from '../testing/harness.js';
import * as Y from 'yjs';
import { SyncStore } from '../sync/store.js';
import { DELETION_GRACE_MS } from './accounts.js';
import { noteText } from './exports.js';
import { unzipStored } from '../testing/zip-reader.js';

let h: Harness;
beforeEach(async () => {
  h = await startHarness();
});
afterEach(async () => {
  await h.close();
});

describe('devices', () => {
  it("lists the account's devices and revokes another one, which loses its tokens and cannot come back under its id", async () => {
    const a = await signInDesktop(h, 'dev@example.com', 'laptop');
    const b = await signInDesktop(h, 'dev@example.com', 'desktop');
    const list = await call(h, 'GET', '/devices', undefined, bearer(a.accessToken));
    expect(list.json.currentDeviceId).toBe('laptop');
    expect(list.json.devices.map((d: { id: string }) => d.id)).toEqual(['laptop', 'desktop']);
    expect(list.json.devices[0]).toMatchObject({
      name: 'Desktop app on Linux',
      platform: 'desktop',
      createdAt: expect.any(Number),
      lastSeenAt: expect.any(Number),
    });

    expect((await call(h, 'DELETE', '/devices/desktop', undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, 'GET', '/me', undefined, bearer(b.accessToken))).status).toBe(401);
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: b.refreshToken })).status).toBe(401);
    const after = await call(h, 'GET', '/devices', undefined, bearer(a.accessToken));
    expect(after.json.devices.map((d: { id: string }) => d.id)).toEqual(['laptop']);
    await expect(signInDesktop(h, 'dev@example.com', 'desktop')).rejects.toThrow('verify: 409');
  });

  it("refuses to revoke another account's device or an unknown one", async () => {
    const a = await signInDesktop(h, 'one@example.com', 'one-1');
    await signInDesktop(h, 'two@example.com', 'two-1');
    expect((await call(h, 'DELETE', '/devices/two-1', undefined, bearer(a.accessToken))).status).toBe(404);
    expect((await call(h, 'DELETE', '/devices/none', undefined, bearer(a.accessToken))).status).toBe(404);
  });

  it('a device revoking itself is how it signs out: its own token stops working', async () => {
    const a = await signInDesktop(h, 'self@example.com', 'me-1');
    expect((await call(h, 'DELETE', '/devices/me-1', undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: a.refreshToken })).status).toBe(401);
  });
});

describe('account deletion', () => {
  it('schedules the deletion seven days ahead, keeps the first date, and cancels it', async () => {
    const a = await signInDesktop(h, 'del@example.com', 'd1');
    const t0 = Date.now();
    expect((await call(h, 'POST', '/me/deletion', undefined, bearer(a.accessToken))).status).toBe(204);
    const me = await call(h, 'GET', '/me', undefined, bearer(a.accessToken));
    expect(me.json.deletionAt).toBeGreaterThanOrEqual(t0 + DELETION_GRACE_MS);
    expect(me.json.deletionAt).toBeLessThan(t0 + DELETION_GRACE_MS + 60_000);
    h.clock.offset = 60 * 60 * 1000;
    await call(h, 'POST', '/me/deletion', undefined, bearer(a.accessToken));
    expect((await call(h, 'GET', '/me', undefined, bearer(a.accessToken))).json.deletionAt).toBe(me.json.deletionAt);
    expect((await call(h, 'DELETE', '/me/deletion', undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, 'GET', '/me', undefined, bearer(a.accessToken))).json).toEqual({ email: 'del@example.com' });
  });

  it('deletes the account, its devices and its synced data once the date has come', async () => {
    const a = await signInDesktop(h, 'gone@example.com', 'g1');
    const kept = await signInDesktop(h, 'kept@example.com', 'k1');
    const { db } = h.service.ctx;
    // Cells, log entries, a tombstone, a revocation and a note body for both accounts.
    const store = new SyncStore(db);
    for (const account of [a.userId, kept.userId]) {
      const change = (rowId: string) => ({
        id: `${account}-${rowId}`,
        table: 'tasks',
        rowId,
        column: 'title',
        value: 'x',
        hlc: `${Date.now().toString(16).padStart(12, '0')}-0000-d`,
        deviceId: 'd',
        actor: account,
        batchId: 'b',
      });
      store.push(account, 'd', [change('t1'), change('t2')], Date.now());
      store.purge(account, [{ table: 'tasks', id: 't2' }]);
      store.revokeDevice(account, 'old-device', Date.now());
      store.appendNoteUpdate(account, 'n1', new Uint8Array([1, 2, 3]));
    }
    const syncTables = (
      db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'sync\\_%' ESCAPE '\\'").all() as { name: string }[]
    ).map((t) => t.name);
    const rowsOf = (account: string) =>
      Object.fromEntries(
        syncTables.map((t) => [t, (db.prepare(`SELECT COUNT(*) AS n FROM ${t} WHERE account_id = ?`).get(account) as { n: number }).n]),
      );
    expect(Object.values(rowsOf(a.userId)).every((n) => n > 0)).toBe(true);
    const keptBefore = rowsOf(kept.userId);

    await call(h, 'POST', '/me/deletion', undefined, bearer(a.accessToken));
    h.service.sweepDeletions();
    expect(Object.values(rowsOf(a.userId)).every((n) => n > 0)).toBe(true);
    h.clock.offset = DELETION_GRACE_MS + 1000;
    h.service.sweepDeletions();
    expect(rowsOf(a.userId)).toEqual(Object.fromEntries(syncTables.map((t) => [t, 0])));
    expect(rowsOf(kept.userId)).toEqual(keptBefore);
    expect((await call(h, 'GET', '/me', undefined, bearer(a.accessToken))).status).toBe(401);
    expect((await call(h, 'POST', '/auth/refresh', { refreshToken: a.refreshToken })).status).toBe(401);
    // The address can start over as a new account.
    const again = await signInDesktop(h, 'gone@example.com', 'g2');
    expect(again.userId).not.toBe(a.userId);
  });
});

describe('exports', () => {
  it('is pending at first, then ready with an expiry, and downloads as a ZIP for its account only', async () => {
    const a = await signInDesktop(h, 'exp@example.com', 'e1');
    const other = await signInDesktop(h, 'other@example.com', 'e2');
    expect((await call(h, 'POST', '/exports', undefined, bearer(a.accessToken))).status).toBe(201);
    const pending = await call(h, 'GET', '/exports', undefined, bearer(a.accessToken));
    expect(pending.json.exports).toEqual([{ id: expect.any(String), status: 'pending', createdAt: expect.any(Number) }]);
    const id = pending.json.exports[0].id;
    expect((await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(a.accessToken) })).status).toBe(404);

    // Ready a minute later (the harness's delay), by the service's clock.
    h.clock.offset += 60_000;
    const ready = await call(h, 'GET', '/exports', undefined, bearer(a.accessToken));
    expect(ready.json.exports[0]).toMatchObject({ id, status: 'ready', expiresAt: expect.any(Number) });
    const dl = await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(a.accessToken) });
    expect(dl.status).toBe(200);
    expect(dl.headers.get('content-type')).toBe('application/zip');
    const bytes = Buffer.from(await dl.arrayBuffer());
    expect(bytes.subarray(0, 4).toString('hex')).toBe('504b0304');
    expect(bytes.toString('latin1')).toContain('exp@example.com');
    expect((await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(other.accessToken) })).status).toBe(404);
  });

  it("holds the account's synced rows and note bodies, without purged rows or another account's data", async () => {
    const a = await signInDesktop(h, 'data@example.com', 'd1');
    const other = await signInDesktop(h, 'else@example.com', 'e1');
    const store = new SyncStore(h.service.ctx.db);
    const hlc = `${Date.now().toString(16).padStart(12, '0')}-0000-d`;
    let n = 0;
    const push = (account: string, table: string, rowId: string, values: Record<string, string | number | null>) =>
      store.push(
        account,
        'd',
        Object.entries(values).map(([column, value]) => ({ id: `c${n++}`, batchId: 'b', table, rowId, column, value, hlc })),
        Date.now(),
      );
    push(a.userId, 'areas', 'area-1', { name: 'Home', color: 'green' });
    push(a.userId, 'tasks', 'task-1', { title: 'Buy milk', area_id: 'area-1', due_at: 1700000000000 });
    push(a.userId, 'tasks', 'task-trashed', { title: 'Old idea', deleted_at: 1700000000000 });
    push(a.userId, 'tasks', 'task-purged', { title: 'Purged task' });
    push(a.userId, 'notes', 'note-1', { title: 'Plans' });
    push(a.userId, 'notes', 'note-purged', { title: 'Purged note' });
    push(other.userId, 'tasks', 'task-other', { title: 'Not theirs' });

    // The body as the editor stores it, in two updates: two paragraphs, one with formatting.
    const doc = new Y.Doc();
    const paragraph = (...runs: [string, Record<string, unknown>?][]) => {
      const block = new Y.XmlElement('paragraph');
      doc.getXmlFragment('default').push([block]);
      const text = new Y.XmlText();
      block.push([text]);
      for (const [value, marks] of runs) text.insert(text.length, value, marks ?? {});
    };
    const updates: Uint8Array[] = [];
    doc.on('update', (u: Uint8Array) => updates.push(u));
    paragraph(['First '], ['line', { bold: true }]);
    paragraph(['Second line']);
    for (const u of updates) store.appendNoteUpdate(a.userId, 'note-1', u);
    store.appendNoteUpdate(a.userId, '../odd id', Y.encodeStateAsUpdate(doc));
    store.appendNoteUpdate(other.userId, 'note-other', Y.encodeStateAsUpdate(doc));
    store.appendNoteUpdate(a.userId, 'note-purged', Y.encodeStateAsUpdate(doc));
    store.purge(a.userId, [
      { table: 'tasks', id: 'task-purged' },
      { table: 'notes', id: 'note-purged' },
    ]);

    await call(h, 'POST', '/exports', undefined, bearer(a.accessToken));
    const id = (await call(h, 'GET', '/exports', undefined, bearer(a.accessToken))).json.exports[0].id;
    h.clock.offset += 60_000;
    const dl = await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(a.accessToken) });
    const files = unzipStored(Buffer.from(await dl.arrayBuffer()));

    expect([...files.keys()].sort()).toEqual([
      'account.json',
      'data/areas.json',
      'data/notes.json',
      'data/tasks.json',
      'devices.json',
      'notes/%2E%2E%2Fodd%20id.txt',
      'notes/note-1.txt',
    ]);
    expect(JSON.parse(files.get('data/areas.json')!)).toEqual([{ id: 'area-1', name: 'Home', color: 'green' }]);
    expect(JSON.parse(files.get('data/tasks.json')!)).toEqual([
      { id: 'task-1', title: 'Buy milk', area_id: 'area-1', due_at: 1700000000000 },
      { id: 'task-trashed', title: 'Old idea', deleted_at: 1700000000000 },
    ]);
    expect(JSON.parse(files.get('data/notes.json')!)).toEqual([{ id: 'note-1', title: 'Plans' }]);
    expect(files.get('notes/note-1.txt')).toBe('First line\nSecond line\n');
    expect([...files.values()].join('\n')).not.toMatch(/Not theirs|Purged|else@example\.com/);
  });
});

describe('note text in exports', () => {
  it('is one line per block, nested blocks walked, blank lines and updates that do not apply left out', () => {
    const doc = new Y.Doc();
    const block = (name: string, ...content: (string | Y.XmlElement)[]) => {
      const element = new Y.XmlElement(name);
      element.push(content.map((c) => (typeof c === 'string' ? new Y.XmlText(c) : c)));
      return element;
    };
    doc
      .getXmlFragment('default')
      .push([
        block('heading', 'Title'),
        block('paragraph'),
        block('bulletList', block('listItem', block('paragraph', 'one')), block('listItem', block('paragraph', 'two'))),
      ]);
    expect(noteText([Y.encodeStateAsUpdate(doc), new Uint8Array([1, 2, 3])])).toBe('Title\none\ntwo\n');
    expect(noteText([])).toBe('');
  });
});

describe('bad access tokens', () => {
  it('are 401 on every bearer resource, never 403 or 409', async () => {
    const a = await signInDesktop(h, 'tok@example.com', 't1');
    const tampered = a.accessToken.slice(0, -2) + (a.accessToken.endsWith('AA') ? 'BB' : 'AA');
    const cases: [string, string][] = [
      ['GET', '/me'],
      ['POST', '/me/deletion'],
      ['DELETE', '/me/deletion'],
      ['GET', '/devices'],
      ['DELETE', '/devices/t1'],
      ['GET', '/exports'],
      ['POST', '/exports'],
      ['GET', '/exports/x/download'],
    ];
    for (const auth of [{}, bearer('garbage'), bearer(tampered), { authorization: 'Basic abc' }]) {
      for (const [method, p] of cases) expect([method, p, (await call(h, method, p, undefined, auth)).status]).toEqual([method, p, 401]);
    }
    h.clock.offset = 0;
    // Expired: the token's own time is checked against the real clock.
    const { issueAccessToken } = await import('../auth/access-token.js');
    const old = issueAccessToken(h.service.ctx.config.tokenSecret, { accountId: a.userId, deviceId: 't1' }, Date.now() - 60 * 60 * 1000);
    expect((await call(h, 'GET', '/me', undefined, bearer(old))).status).toBe(401);
  });
});

describe('test token minting', () => {
  it('is off unless switched on', async () => {
    expect((await call(h, 'POST', '/dev/test/mint', {})).status).toBe(404);
  });
  it('mints working tokens when switched on', async () => {
    const m = await startHarness({ QUILLORY_TEST_MINT: '1' });
    try {
      const minted = await call(m, 'POST', '/dev/test/mint', { email: 'sync@example.com', deviceId: 's1' });
      expect(minted.json).toMatchObject({ deviceId: 's1', userId: expect.any(String) });
      expect((await call(m, 'GET', '/me', undefined, bearer(minted.json.accessToken))).json.email).toBe('sync@example.com');
    } finally {
      await m.close();
    }
  });
});
