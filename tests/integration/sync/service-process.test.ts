// Devices against the running local service process (started by
// tests/e2e/sync-devices.sh, which sets QUILLORY_SYNC_SERVICE_ORIGIN): tokens
// come from the service's test-only mint, the socket is the service's /sync.
// The suite's own run leaves this file out (vitest.config.ts).
import { afterAll, describe, expect, it } from 'vitest';
import { faultSeeds, startChaosProxy, withFaultSeed } from '../support/proxy';
import { type SyncChange } from '@quillory/protocol';
import { createTestDevice, type TestWindow } from '../support/device';
import { waitForCheck as waitFor } from '../../support/wait';
import { mintAccess } from '../../support/mint.mjs';

const origin = process.env.QUILLORY_SYNC_SERVICE_ORIGIN;
if (!origin) throw new Error('QUILLORY_SYNC_SERVICE_ORIGIN is not set: run tests/e2e/sync-devices.sh');
const email = `sync-e2e-${Date.now()}@example.com`;
const stops: (() => Promise<void>)[] = [];
afterAll(async () => {
  for (const stop of stops.reverse()) await stop();
});

const mint = (deviceId: string) => mintAccess(origin, { email, deviceId, ttlMs: 60_000 });

const fastTimers = {
  after(ms: number, callback: () => void) {
    const handle = setTimeout(callback, ms / 50);
    return () => clearTimeout(handle);
  },
};
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const rows = async (w: TestWindow) => JSON.stringify(await w.db.query('SELECT * FROM tasks ORDER BY id'));
const pending = async (w: TestWindow) => Number((await w.db.query('SELECT count(*) AS n FROM outbox'))[0].n);

describe('the local service process', () => {
  it.each(faultSeeds([5]))(
    'converges two devices after concurrent offline edits, rows and note bodies (seed %i)',
    (seed) =>
      withFaultSeed(seed, async () => {
        const proxy = await startChaosProxy({ targetPort: Number(new URL(origin).port), seed, dropChance: 0.01 });
        stops.push(() => proxy.close());
        const userId = (await mint('laptop')).userId;
        const connect = async (deviceId: string) => {
          const device = await createTestDevice({
            deviceId,
            actor: userId,
            // A fresh token for every connection, as the interface asks for one.
            url: async (id) => `ws://127.0.0.1:${proxy.port}/sync?access_token=${encodeURIComponent((await mint(id)).accessToken)}`,
          });
          stops.push(() => device.stop());
          const window = await device.openWindow(undefined, fastTimers);
          await window.engine.start();
          return window;
        };
        const [laptop, desktop] = [await connect('laptop'), await connect('desktop')];
        const now = Date.now();
        const first = [];
        for (let i = 0; i < 20; i++)
          first.push({ table: 'tasks', row: { id: `t${i}`, created_at: now, updated_at: now, title: `task ${i}` } });
        await laptop.engine.write(first);
        const [noteL, noteD] = [await laptop.engine.openNote('shared-note'), await desktop.engine.openNote('shared-note')];
        noteL.doc.getText('body').insert(0, 'agenda');
        await waitFor(async () => (await rows(desktop)) === (await rows(laptop)) && noteD.doc.getText('body').toString() === 'agenda');

        // Both go offline and edit the same rows and the same note.
        proxy.setOffline(true);
        proxy.cutAll();
        await waitFor(() => laptop.engine.status() !== 'idle' && desktop.engine.status() !== 'idle');
        const made: SyncChange[] = [];
        for (let i = 0; i < 20; i++) {
          made.push(...(await laptop.engine.write([{ table: 'tasks', row: { id: `t${i}`, title: `laptop ${i}`, updated_at: now + 1 } }])));
          made.push(
            ...(await desktop.engine.write([
              { table: 'tasks', row: { id: `t${i}`, sort_key: `desk ${i}`, ...(i % 2 ? { title: `desktop ${i}` } : {}) } },
            ])),
          );
        }
        await desktop.engine.write([{ table: 'areas', row: { id: 'a1', created_at: now, name: 'Work' } }]);
        noteL.doc.getText('body').insert(6, ': laptop');
        noteD.doc.getText('body').insert(0, 'desktop, ');
        await sleep(100);
        proxy.setOffline(false);

        await waitFor(
          async () => (await pending(laptop)) === 0 && (await pending(desktop)) === 0 && (await rows(laptop)) === (await rows(desktop)),
        );
        const final = new Map((JSON.parse(await rows(laptop)) as Record<string, unknown>[]).map((r) => [r.id, r]));
        // Column by column the write with the greater clock wins; no column is lost.
        const winners = new Map<string, SyncChange>();
        for (const change of made) {
          const key = `${change.rowId}/${change.column}`;
          if (!winners.has(key) || change.hlc > winners.get(key)!.hlc) winners.set(key, change);
        }
        for (const [key, change] of winners) expect(final.get(change.rowId)?.[change.column], key).toBe(change.value);
        for (let i = 0; i < 20; i++) expect(final.get(`t${i}`)?.sort_key).toBe(`desk ${i}`);
        const merged = 'desktop, agenda: laptop';
        await waitFor(() => noteL.doc.getText('body').toString() === merged && noteD.doc.getText('body').toString() === merged);

        // A third device catches up on all of it.
        const phone = await connect('phone');
        const notePhone = await phone.engine.openNote('shared-note');
        await waitFor(async () => (await rows(phone)) === (await rows(laptop)) && notePhone.doc.getText('body').toString() === merged);
        expect(await phone.db.query('SELECT name FROM areas')).toEqual([{ name: 'Work' }]);

        // The laptop removes the phone from the account: the phone's engine is told and stops.
        const revoke = await fetch(`${origin}/devices/phone`, {
          method: 'DELETE',
          headers: { authorization: `Bearer ${(await mint('laptop')).accessToken}` },
        });
        expect(revoke.ok).toBe(true);
        await waitFor(() => phone.revoked === 1);
        expect(phone.engine.status()).toBe('offline');
      }),
    60000,
  );
});
