// Devices against the real sync service: engines over separate databases,
// talking to the service's own code on a free port, through a proxy that
// delays, drops and cuts connections at random (seeded).
import { afterEach, describe, expect, it } from 'vitest';
import { startSyncService } from '../support/sync-service';
import { faultSeeds, startChaosProxy, seededRandom, withFaultSeed, type ChaosProxy } from '../support/proxy';
import { createTestDevice, type TestDevice, type TestWindow } from '../support/device';
import { type SyncChange } from '@quillory/protocol';
import { scaled, waitForCheck as waitFor } from '../../support/wait';
import { countUnsent, waitUntilSent } from '../../../app/account/sign-out';
import { wipeLocalData } from '../../../app/account/wipe';

const account = 'account-1';
let cleanups: (() => Promise<void> | void)[] = [];

afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
});

async function setup(options: { devices: number; seed?: number; chaos?: boolean; skews?: number[]; serviceNow?: () => number }) {
  const service = await startSyncService({ now: options.serviceNow });
  cleanups.push(() => service.close());
  let proxy: ChaosProxy | undefined;
  if (options.chaos) {
    proxy = await startChaosProxy({ targetPort: service.port, seed: options.seed ?? 1 });
    cleanups.push(() => proxy!.close());
  }
  const devices: TestDevice[] = [];
  const urlFor = (deviceId: string) => service.socketUrl(service.mint(account, deviceId), proxy?.port ?? service.port);
  for (let i = 0; i < options.devices; i++) {
    const deviceId = `dev${i + 1}`;
    const skews = options.skews;
    const device = await createTestDevice({
      deviceId,
      actor: account,
      url: urlFor,
      now: () => Date.now() + (skews?.[i] ?? 0),
    });
    cleanups.push(() => device.stop());
    devices.push(device);
  }
  const open = async (device: TestDevice) => {
    const window = await device.openWindow(undefined, fastTimers);
    await window.engine.start();
    return window;
  };
  return { service, proxy, devices, open, urlFor };
}

async function snapshot(window: TestWindow) {
  const tasks = await window.db.query('SELECT * FROM tasks ORDER BY id');
  return tasks.map((row) => ({ ...row }));
}

async function outboxSize(window: TestWindow) {
  const rows = await window.db.query('SELECT count(*) AS n FROM outbox');
  return Number(rows[0].n);
}

async function converged(windows: TestWindow[]) {
  for (const w of windows) if ((await outboxSize(w)) > 0) return false;
  const first = JSON.stringify(await snapshot(windows[0]));
  for (const w of windows.slice(1)) if (JSON.stringify(await snapshot(w)) !== first) return false;
  return true;
}

// Reconnect delays shrunk 50 times, so a test sees many back-off rounds in a few seconds.
const fastTimers = {
  after(ms: number, callback: () => void) {
    const handle = setTimeout(callback, ms / 50);
    return () => clearTimeout(handle);
  },
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The value every database must end with: per cell, the change with the greatest clock. */
function expectedCells(made: SyncChange[]) {
  const cells = new Map<string, SyncChange>();
  for (const change of made) {
    const key = `${change.rowId}/${change.column}`;
    const known = cells.get(key);
    if (!known || change.hlc > known.hlc) cells.set(key, change);
  }
  return cells;
}

describe('devices on one account', () => {
  it('two devices converge column by column', async () => {
    const { devices, open } = await setup({ devices: 2 });
    const [a, b] = await Promise.all(devices.map(open));
    const now = Date.now();
    await a.engine.write([{ table: 'tasks', row: { id: 't1', created_at: now, updated_at: now, title: 'from a', sort_key: 'x' } }]);
    await waitFor(async () => (await snapshot(b)).length === 1);
    await a.engine.write([{ table: 'tasks', row: { id: 't1', title: 'a title' } }]);
    await b.engine.write([{ table: 'tasks', row: { id: 't1', sort_key: 'b key' } }]);
    await waitFor(() => converged([a, b]));
    expect(await snapshot(b)).toMatchObject([{ title: 'a title', sort_key: 'b key' }]);
    await waitFor(() => a.engine.status() === 'idle' && b.engine.status() === 'idle');
  });

  it.each(faultSeeds([1, 2, 3]))(
    'three devices writing at once over a network that drops and delays at random converge (seed %i)',
    (seed) =>
      withFaultSeed(seed, async () => {
        const { devices, open, proxy } = await setup({ devices: 3, chaos: true, seed });
        const windows: TestWindow[] = [];
        for (const device of devices) windows.push(await open(device));
        // A second window of the first device shares its database and outbox.
        windows.push(await open(devices[0]));
        const random = seededRandom(seed * 7919);
        const made: SyncChange[] = [];
        const columns = ['title', 'sort_key', 'rrule', 'due_date'];
        const start = Date.now();
        await Promise.all(
          windows.map(async (window, w) => {
            for (let i = 0; i < 25; i++) {
              const id = `t${Math.floor(random() * 8)}`;
              const column = columns[Math.floor(random() * columns.length)];
              const row = { id, created_at: start, [column]: `w${w}-${i}` };
              made.push(...(await window.engine.write([{ table: 'tasks', row }])));
              if (random() < 0.1) proxy!.cutAll();
              await sleep(Math.floor(random() * 20));
            }
          }),
        );
        proxy!.calm();
        await waitFor(() => converged(windows), 15000);
        // The network really did fail under them.
        expect(proxy!.accepted).toBeGreaterThan(windows.length + 3);
        const rows = new Map((await snapshot(windows[1])).map((r) => [r.id as string, r]));
        for (const [key, change] of expectedCells(made)) {
          const [rowId, column] = key.split('/');
          expect(rows.get(rowId)?.[column], key).toBe(change.value);
        }
      }),
    30000,
  );

  it('merges concurrent offline edits of one note body', async () => {
    const { devices, open, proxy } = await setup({ devices: 3, chaos: true, seed: 9 });
    proxy!.calm();
    const [a, b] = [await open(devices[0]), await open(devices[1])];
    const [na, nb] = [await a.engine.openNote('n1'), await b.engine.openNote('n1')];
    na.doc.getText('body').insert(0, 'hello');
    await waitFor(() => nb.doc.getText('body').toString() === 'hello');
    proxy!.setOffline(true);
    proxy!.cutAll();
    na.doc.getText('body').insert(5, ' from a');
    nb.doc.getText('body').insert(0, 'b says: ');
    await sleep(50);
    proxy!.setOffline(false);
    const merged = 'b says: hello from a';
    await waitFor(() => na.doc.getText('body').toString() === merged && nb.doc.getText('body').toString() === merged);
    // A device that opens the note later gets the merged body from the service.
    const c = await open(devices[2]);
    const nc = await c.engine.openNote('n1');
    await waitFor(() => nc.doc.getText('body').toString() === merged);
  });

  it('sends note edits made offline at the next connection even when the note is no longer open', async () => {
    const { devices, open, proxy } = await setup({ devices: 2, chaos: true });
    proxy!.calm();
    proxy!.setOffline(true);
    const a = await open(devices[0]);
    const note = await a.engine.openNote('n2');
    note.doc.getText('body').insert(0, 'written on the train');
    await sleep(20);
    note.release();
    proxy!.setOffline(false);
    await waitFor(async () => (await a.db.query("SELECT key FROM sync_state WHERE key LIKE 'note_unsent:%'")).length === 0);
    const b = await open(devices[1]);
    const nb = await b.engine.openNote('n2');
    await waitFor(() => nb.doc.getText('body').toString() === 'written on the train');
  });

  it('sends the offline note edits of another window even while this window keeps the note open', async () => {
    const { devices, open, proxy } = await setup({ devices: 2, chaos: true });
    proxy!.calm();
    const keeper = await open(devices[0]);
    const kept = await keeper.engine.openNote('n3');
    await waitFor(() => keeper.engine.status() === 'idle');
    proxy!.setOffline(true);
    proxy!.cutAll();
    const editor = await open(devices[0]);
    const edited = await editor.engine.openNote('n3');
    edited.doc.getText('body').insert(0, 'edited in the other window');
    await sleep(20);
    edited.release();
    await editor.engine.stop();
    proxy!.setOffline(false);
    const b = await open(devices[1]);
    const seen = await b.engine.openNote('n3');
    await waitFor(() => seen.doc.getText('body').toString() === 'edited in the other window');
    await waitFor(() => kept.doc.getText('body').toString() === 'edited in the other window');
  });

  it('sends the offline note edit of a closed window whose mark a later edit of another window took over', async () => {
    const { devices, open, proxy } = await setup({ devices: 2, chaos: true });
    proxy!.calm();
    const keeper = await open(devices[0]);
    const kept = await keeper.engine.openNote('n4');
    await waitFor(() => keeper.engine.status() === 'idle');
    proxy!.setOffline(true);
    proxy!.cutAll();
    const closing = await open(devices[0]);
    const closed = await closing.engine.openNote('n4');
    closed.doc.getText('body').insert(0, 'first');
    const marked = "SELECT count(*) AS n FROM sync_state WHERE key = 'note_unsent:n4'";
    await waitFor(async () => Number((await keeper.db.query(marked))[0].n) === 1);
    closed.release();
    await closing.engine.stop();
    // The keeper never saw that edit; its own edit now holds the note's mark.
    kept.doc.getText('body').insert(0, 'second ');
    await sleep(50);
    proxy!.setOffline(false);
    const b = await open(devices[1]);
    const seen = await b.engine.openNote('n4');
    await waitFor(() => ['first', 'second'].every((part) => seen.doc.getText('body').toString().includes(part)));
  });

  it('keeps devices whose clocks are days off in step, and loses no write of theirs', async () => {
    const day = 24 * 3600 * 1000;
    // Two days behind, right, and three years ahead (its clock values are refused).
    const skews = [-2 * day, 0, 3 * 365 * day];
    const { devices, open, service } = await setup({ devices: 3, skews });
    const [behind, right, ahead] = await Promise.all(devices.map(open));
    const now = Date.now();
    await right.engine.write([{ table: 'tasks', row: { id: 't1', created_at: now, title: 'from the right clock' } }]);
    await waitFor(async () => (await snapshot(behind)).length === 1 && (await snapshot(ahead)).length === 1);
    await ahead.engine.write([{ table: 'tasks', row: { id: 't2', created_at: now, title: 'from the future' } }]);
    await ahead.engine.write([{ table: 'tasks', row: { id: 't1', sort_key: 'ahead' } }]);
    await behind.engine.write([{ table: 'tasks', row: { id: 't1', title: 'from the past' } }]);
    await waitFor(() => converged([behind, right, ahead]), 15000);
    expect(await snapshot(right)).toMatchObject([
      { id: 't1', title: 'from the past', sort_key: 'ahead' },
      { id: 't2', title: 'from the future' },
    ]);
    // The clock is put right while offline; the next edit still lands, and the clock comes down.
    await ahead.engine.stop();
    skews[2] = 0;
    await ahead.engine.write([{ table: 'tasks', row: { id: 't2', title: 'clock put right' } }]);
    await ahead.engine.start();
    await waitFor(async () => (await converged([behind, right, ahead])) && (await snapshot(right))[1].title === 'clock put right', 15000);
    const wallOf = (hlc: string) => parseInt(hlc.slice(0, 12), 16);
    const farAhead = (hlc: string) => wallOf(hlc) > Date.now() + day;
    await ahead.engine.write([{ table: 'tasks', row: { id: 't2', sort_key: 'z' } }]);
    await waitFor(() => converged([behind, right, ahead]), 15000);
    for (const w of [behind, right, ahead]) {
      const [{ value }] = await w.db.query("SELECT value FROM sync_state WHERE key = 'hlc'");
      expect(farAhead(String(value)), String(value)).toBe(false);
    }
    const cells = service.db.prepare('SELECT hlc FROM sync_cells').all() as { hlc: string }[];
    expect(cells.filter((c) => farAhead(c.hlc))).toEqual([]);
  });

  it('keeps a task trashed on a clock a month slow restorable until 30 days after the service received it', async () => {
    const day = 24 * 3600 * 1000;
    const serviceClock = { offset: 0 };
    const { devices, open, service } = await setup({
      devices: 2,
      skews: [-31 * day, 0],
      serviceNow: () => Date.now() + serviceClock.offset,
    });
    const [slow, right] = await Promise.all(devices.map(open));
    const slowNow = () => Date.now() - 31 * day;
    const task = { id: 't1', created_at: slowNow(), updated_at: slowNow(), title: 'trashed on a slow clock', sort_key: 'a' };
    await slow.engine.write([{ table: 'tasks', row: task }]);
    const trash = async () => {
      await slow.engine.write([{ table: 'tasks', row: { id: 't1', deleted_at: slowNow() } }]);
      await waitFor(async () => (await converged([slow, right])) && (await snapshot(right))[0]?.deleted_at != null, 15000);
    };
    // Each start of the service sweeps the trash at once, by the service's clock.
    const restartAt = async (offset: number) => {
      serviceClock.offset = offset;
      await service.restart();
    };
    const purgedRows = () => (service.db.prepare('SELECT count(*) AS n FROM sync_tombstones').get() as { n: number }).n;

    await trash();
    await restartAt(0);
    await restartAt(30 * day - 60_000);
    expect(purgedRows()).toBe(0);
    await right.engine.write([{ table: 'tasks', row: { id: 't1', deleted_at: null } }]);
    await waitFor(async () => (await converged([slow, right])) && (await snapshot(slow))[0]?.deleted_at === null, 15000);

    // Trashed again, with the service's clock at 30 days less a minute: gone 30 days later, on both devices.
    await trash();
    await restartAt(60 * day - 2 * 60_000);
    expect(purgedRows()).toBe(0);
    await restartAt(60 * day);
    expect(purgedRows()).toBe(1);
    await waitFor(async () => (await snapshot(slow)).length === 0 && (await snapshot(right)).length === 0, 15000);
  });

  it("takes a purged note's text off the service and every device, and serves it to none", async () => {
    const day = 24 * 3600 * 1000;
    const serviceClock = { offset: 0 };
    const { devices, open, service } = await setup({ devices: 2, serviceNow: () => Date.now() + serviceClock.offset });
    const [a, b] = await Promise.all(devices.map(open));
    const now = Date.now();
    await a.engine.write([{ table: 'notes', row: { id: 'n1', created_at: now, updated_at: now, title: 'Plans' } }]);
    const note = await a.engine.openNote('n1');
    note.doc.getText('body').insert(0, 'the secret plan');
    const seen = await b.engine.openNote('n1');
    await waitFor(() => seen.doc.getText('body').toString() === 'the secret plan');
    seen.release();
    await a.engine.write([{ table: 'notes', row: { id: 'n1', deleted_at: now } }]);
    await waitFor(async () => (await converged([a, b])) && (await b.db.query('SELECT deleted_at FROM notes'))[0]?.deleted_at === now);
    await waitFor(async () => (await a.db.query("SELECT key FROM sync_state WHERE key LIKE 'note_unsent:%'")).length === 0);
    note.release();
    const bodies = (w: TestWindow) => w.db.query("SELECT count(*) AS n FROM note_updates WHERE note_id = 'n1'");
    expect(Number((await bodies(b))[0].n)).toBeGreaterThan(0);
    // The service starts 31 days later and sweeps the trash.
    serviceClock.offset = 31 * day;
    await service.restart();
    const serviceBodies = () => (service.db.prepare('SELECT count(*) AS n FROM sync_note_updates').get() as { n: number }).n;
    expect(serviceBodies()).toBe(0);
    for (const w of [a, b]) {
      await waitFor(async () => (await w.db.query('SELECT id FROM notes')).length === 0 && Number((await bodies(w))[0].n) === 0);
    }
    // A device that asks for the note's document gets nothing, and what it holds is not taken.
    const fresh = await open(devices[1]);
    const asked = await fresh.engine.openNote('n1');
    asked.doc.getText('body').insert(0, 'written into a purged note');
    await fresh.engine.write([{ table: 'tasks', row: { id: 't1', created_at: now, title: 'after the purge' } }]);
    await waitFor(async () => (await snapshot(a)).length === 1);
    expect(serviceBodies()).toBe(0);
    asked.release();
  });

  it('stops a revoked device and tells its callback', async () => {
    const { devices, open, service } = await setup({ devices: 2 });
    const [a, b] = await Promise.all(devices.map(open));
    await waitFor(() => a.engine.status() === 'idle' && b.engine.status() === 'idle');
    service.control.revokeDevice(account, 'dev2');
    await waitFor(() => b.revoked === 1);
    expect(b.engine.status()).toBe('offline');
    await sleep(100);
    expect(b.engine.status()).toBe('offline');
    expect(a.engine.status()).toBe('idle');
  });

  it('notices a service restored from an earlier copy once its head is back where it was, and loses no change', async () => {
    const { devices, open, service } = await setup({ devices: 3 });
    const [a, b, c] = await Promise.all(devices.map(open));
    // A second window of a: each window keeps its own last number and mark.
    const a2 = await open(devices[0]);
    const headSeq = () => (service.db.prepare('SELECT head_seq FROM sync_accounts').get() as { head_seq: number }).head_seq;
    const now = Date.now();
    await a.engine.write([{ table: 'tasks', row: { id: 'kept', created_at: now, title: 'before the copy' } }]);
    await waitFor(() => converged([a, b, c]));
    // c is away from the copy on and never hears of the stretch the copy lacks.
    await c.engine.stop();
    const copy = await service.backup();
    for (let i = 0; i < 3; i++) {
      await a.engine.write([{ table: 'tasks', row: { id: `lost${i}`, created_at: now, title: `lost ${i}` } }]);
      await b.engine.write([{ table: 'tasks', row: { id: 'kept', sort_key: `b${i}` } }]);
    }
    await waitFor(async () => (await converged([a, b])) && (await snapshot(b)).length === 4);
    const knownHead = headSeq();
    await Promise.all([a.engine.stop(), a2.engine.stop(), b.engine.stop()]);
    await service.restart({ restoreFrom: copy });
    expect(headSeq()).toBeLessThan(knownHead - 2);
    // c writes until the restored history is as long as the one a and b knew.
    await c.engine.start();
    await c.engine.write([{ table: 'tasks', row: { id: 'after', created_at: now, title: 'after the restore 0' } }]);
    for (let i = 1; headSeq() < knownHead; i++) {
      await waitFor(async () => (await outboxSize(c)) === 0);
      if (headSeq() < knownHead) await c.engine.write([{ table: 'tasks', row: { id: 'after', title: `after the restore ${i}` } }]);
    }
    await waitFor(async () => (await outboxSize(c)) === 0);
    expect(headSeq()).toBe(knownHead);
    await Promise.all([a.engine.start(), a2.engine.start(), b.engine.start()]);
    await waitFor(() => converged([a, a2, b, c]), 15000);
    const rows = await snapshot(a);
    expect(rows.map((r) => r.id)).toEqual(['after', 'kept', 'lost0', 'lost1', 'lost2']);
    expect(rows.find((r) => r.id === 'kept')).toMatchObject({ title: 'before the copy', sort_key: 'b2' });
    // The service holds what the devices show, the stretch its copy lacked included.
    const cell = (rowId: string, column: string) =>
      (service.db.prepare('SELECT value FROM sync_cells WHERE row_id = ? AND col = ?').get(rowId, column) as { value: unknown })?.value;
    for (const row of rows) expect(cell(String(row.id), 'title'), String(row.id)).toBe(row.title);
    expect(cell('kept', 'sort_key')).toBe('b2');
  });

  it('rebuilds the outbox when the service lost its history, in every window', async () => {
    const { devices, open, service } = await setup({ devices: 2 });
    const a1 = await open(devices[0]);
    const a2 = await open(devices[0]);
    const b = await open(devices[1]);
    const now = Date.now();
    for (let i = 0; i < 5; i++) {
      await a1.engine.write([{ table: 'tasks', row: { id: `a${i}`, created_at: now, title: `A${i}` } }]);
      await b.engine.write([{ table: 'tasks', row: { id: `b${i}`, created_at: now, title: `B${i}` } }]);
    }
    // A note body that no window holds open when the history is lost.
    await a1.engine.write([{ table: 'notes', row: { id: 'n-kept', created_at: now, title: 'Kept' } }]);
    const note = await a1.engine.openNote('n-kept');
    note.doc.getText('body').insert(0, 'kept through the reset');
    await note.written();
    await waitFor(async () => (await a1.db.query("SELECT key FROM sync_state WHERE key LIKE 'note_unsent:%'")).length === 0);
    note.release();
    await waitFor(() => converged([a1, b]));
    await service.restart({ wipe: true });
    await waitFor(async () => ((await service.db.prepare('SELECT count(*) AS n FROM sync_cells').get()) as { n: number }).n >= 20);
    // The service holds every cell again, and a device that starts afresh gets them all.
    const fresh = await createTestDevice({ deviceId: 'dev3', actor: account, url: (id) => service.socketUrl(service.mint(account, id)) });
    cleanups.push(() => fresh.stop());
    const c = await fresh.openWindow(undefined, fastTimers);
    await c.engine.start();
    await waitFor(() => converged([a1, a2, b, c]));
    expect((await snapshot(c)).length).toBe(10);
    const seen = await c.engine.openNote('n-kept');
    await waitFor(() => seen.doc.getText('body').toString() === 'kept through the reset');
    await b.engine.write([{ table: 'tasks', row: { id: 'b0', title: 'after reset' } }]);
    await waitFor(async () => (await snapshot(a2)).some((r) => r.title === 'after reset'));
  });

  it('sends the text of a note no window holds open to a service that lost its history before the device signs out', async () => {
    const { devices, open, service } = await setup({ devices: 2 });
    const a = await open(devices[0]);
    const now = Date.now();
    await a.engine.write([{ table: 'notes', row: { id: 'n1', created_at: now, title: 'Plans' } }]);
    const note = await a.engine.openNote('n1');
    note.doc.getText('body').insert(0, 'typed before the restore');
    await note.written();
    await waitFor(async () => (await countUnsent(a.db)) === 0);
    note.release();
    const epoch = () => a.db.query("SELECT value FROM sync_state WHERE key = 'epoch'");
    const before = await epoch();
    await service.restart({ wipe: true });
    // The device learns of the lost history when it connects again; signing
    // out then sends first what the service no longer holds, the note's text included.
    await waitFor(async () => JSON.stringify(await epoch()) !== JSON.stringify(before));
    const sent = await waitUntilSent({
      settled: () => a.engine.settled(),
      countUnsent: () => countUnsent(a.db),
      sleep: async (ms) => {
        await sleep(ms);
      },
      maxPolls: scaled(20),
    });
    expect(sent).toBe(true);
    await a.engine.stop();
    await wipeLocalData(a.db);
    const b = await open(devices[1]);
    const seen = await b.engine.openNote('n1');
    await waitFor(() => seen.doc.getText('body').toString() === 'typed before the restore');
  });
});
