// The randomized convergence run: three devices (the first with a second
// window) on one account, each behind its own misbehaving network, with
// clocks set minutes, hours and days wrong, write rows and note bodies while
// their connections drop, go offline, the service restarts (now and then
// having lost its history), a device signs out (sending what it has first)
// and signs in again, and a wrong clock is put right. Afterwards every device must hold the same rows and note texts, and
// no write may have been lost: each cell ends with the value of the write that
// carries its final clock, and no accepted write has a greater one.
//
// Everything the run decides comes from its seed; network timing does not, so
// a seed replays the same story, not always the same interleaving.
import { countUnsent } from '../../../app/account/sign-out';
import { wipeLocalData } from '../../../app/account/wipe';
import { clockOf } from '../../../app/sync/clock-map';
import { parseHlc, syncedTables, type SyncChange } from '@quillory/protocol';
import { createTestDevice, type TestDevice, type TestWindow } from '../support/device';
import { seededRandom, startChaosProxy, type ChaosProxy } from '../support/proxy';
import { startSyncService, type TestSyncService } from '../support/sync-service';
import type { NoteHandle } from '../../../app/sync/notes';
import { waitUntil as waitFor } from '../../support/wait';

const minute = 60_000;
const hour = 60 * minute;
const day = 24 * hour;
const account = 'convergence-account';

/** The service refuses clock values further ahead of its own clock than this. */
const serviceDrift = day;

// Each device draws its clock from its own list, so every run has skews of
// minutes, of hours, and of more than a day (behind, or so far ahead that the
// service refuses the clock values).
const skewChoices: readonly (readonly number[])[] = [
  [0, 3 * minute, -7 * minute, 45 * minute],
  [2 * hour, -5 * hour, -11 * hour, 9 * hour],
  [-27 * hour, -3 * day, 2 * day, 3 * 365 * day],
];

const columnsOf: Record<string, { column: string; kind: 'text' | 'integer' | 'time' }[]> = {
  tasks: [
    { column: 'title', kind: 'text' },
    { column: 'sort_key', kind: 'text' },
    { column: 'due_date', kind: 'text' },
    { column: 'deleted_at', kind: 'time' },
  ],
  areas: [
    { column: 'name', kind: 'text' },
    { column: 'color', kind: 'text' },
  ],
  notes: [
    { column: 'title', kind: 'text' },
    { column: 'pinned', kind: 'integer' },
  ],
};
const noteIds = ['n1', 'n2', 'n3'];

// Reconnect delays shrunk 50 times, so many back-off rounds fit in a run.
const fastTimers = {
  after(ms: number, callback: () => void) {
    const handle = setTimeout(callback, ms / 50);
    return () => clearTimeout(handle);
  },
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface WindowState {
  window: TestWindow;
  notes: Map<string, NoteHandle>;
}

interface Slot {
  index: number;
  device: TestDevice;
  windows: WindowState[];
  skew: number;
  /** The skew it was given; a corrected clock has skew 0 until it goes wrong again. */
  drawnSkew: number;
  proxy: ChaosProxy;
  offline: boolean;
  signIns: number;
}

interface MadeWrite {
  change: SyncChange;
  /** Its clock was beyond what the service takes when it was made: it goes out stamped again. */
  refused: boolean;
}

interface ConvergenceSummary {
  seed: number;
  writes: number;
  noteEdits: number;
  events: string[];
}

export async function runConvergence(options: { seed: number; steps?: number }): Promise<ConvergenceSummary> {
  const { seed } = options;
  const steps = options.steps ?? 90;
  const random = seededRandom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  const chance = (p: number) => random() < p;
  const events: string[] = [];
  const made: MadeWrite[] = [];
  const markers: string[] = [];
  const cleanups: (() => Promise<void> | void)[] = [];
  const start = Date.now() - hour;

  try {
    const service: TestSyncService = await startSyncService();
    cleanups.push(() => service.close());
    const slots: Slot[] = [];
    for (let i = 0; i < 3; i++) {
      const proxy = await startChaosProxy({ targetPort: service.port, seed: seed * 31 + i, dropChance: 0.01 });
      cleanups.push(() => proxy.close());
      const skew = pick(skewChoices[i]);
      const slot: Slot = {
        index: i,
        device: undefined as unknown as TestDevice,
        windows: [],
        skew,
        drawnSkew: skew,
        proxy,
        offline: false,
        signIns: 0,
      };
      slot.device = await createTestDevice({
        deviceId: `s${seed}-d${i}-0`,
        actor: account,
        url: (deviceId) => service.socketUrl(service.mint(account, deviceId), proxy.port),
        now: () => Date.now() + slot.skew,
      });
      const device = slot.device;
      cleanups.push(() => device.stop());
      slots.push(slot);
      await openWindows(slot);
    }
    events.push(`skews ${slots.map((s) => s.skew).join(' ')}`);

    // The notes whose bodies the run edits exist first, on every device: the
    // program opens a note's editor only for a note its database holds, and a
    // body without its note's row is what a purge leaves behind, which a device
    // does not offer again to a service that lost its history.
    const created = await slots[0].windows[0].window.engine.write(
      noteIds.map((id) => ({ table: 'notes', row: { id, created_at: start } })),
    );
    events.push(`device 0 creates ${noteIds.join(' ')} ${created.map((c) => c.hlc).join(' ')}`);
    record(created);
    await waitFor(
      'every device to hold the notes whose bodies the run edits',
      async () => {
        for (const slot of slots) {
          const rows = await slot.windows[0].window.db.query(
            `SELECT id FROM notes WHERE id IN (${noteIds.map(() => '?').join(', ')})`,
            noteIds,
          );
          if (rows.length < noteIds.length) return false;
        }
        return true;
      },
      30_000,
    );

    for (let step = 0; step < steps; step++) {
      const roll = random();
      const slot = pick(slots);
      if (roll < 0.5) await write(slot, step);
      else if (roll < 0.68) await editNote(slot, step);
      else if (roll < 0.76) {
        slot.proxy.cutAll();
      } else if (roll < 0.84) {
        slot.offline = !slot.offline;
        slot.proxy.setOffline(slot.offline);
        if (slot.offline) slot.proxy.cutAll();
        events.push(`${step}: device ${slot.index} ${slot.offline ? 'offline' : 'online'}`);
      } else if (roll < 0.86) {
        events.push(`${step}: service restart`);
        await service.restart();
      } else if (roll < 0.885) {
        // Once a device has signed out, the service may hold the only copy of
        // its writes: losing the history then would lose them for good.
        if (slots.some((s) => s.signIns > 0)) continue;
        events.push(`${step}: service restart, its history lost`);
        await service.restart({ wipe: true });
      } else if (roll < 0.92) {
        events.push(`${step}: device ${slot.index} signs out and in`);
        await signOutAndIn(slot);
      } else if (roll < 0.96) {
        slot.skew = slot.skew === 0 ? slot.drawnSkew : 0;
        events.push(`${step}: device ${slot.index} clock ${slot.skew === 0 ? 'put right' : 'wrong again'}`);
      } else if (slot.windows.length > 1) {
        events.push(`${step}: device ${slot.index} reopens its second window`);
        const second = slot.windows[1];
        await closeWindow(slot, second);
        await openWindow(slot);
      }
      await sleep(Math.floor(random() * 12));
    }

    // Everyone back on a calm network; then everything must settle.
    for (const slot of slots) {
      slot.offline = false;
      slot.proxy.setOffline(false);
      slot.proxy.calm();
    }
    const mains = () => slots.map((s) => s.windows[0].window);
    await waitFor(
      'every outbox and note mark to empty',
      async () => {
        for (const slot of slots) if ((await countUnsent(slot.windows[0].window.db)) > 0) return false;
        return true;
      },
      60_000,
    );
    await waitFor(
      'the same rows everywhere',
      async () => {
        const [first, ...rest] = await Promise.all(mains().map(dump));
        return rest.every((r) => r === first);
      },
      60_000,
    );
    await checkNoWriteLost(JSON.parse(await dump(mains()[0])) as Record<string, Record<string, unknown>[]>);

    // Note bodies. A device that joins now learns them from the service alone,
    // so the service must hold every edit; then every device's main window
    // opens every note and sees the same text.
    const late = await createTestDevice({
      deviceId: `s${seed}-late`,
      actor: account,
      url: (deviceId) => service.socketUrl(service.mint(account, deviceId)),
    });
    cleanups.push(() => late.stop());
    const lateWindow = await late.openWindow(undefined, fastTimers);
    await lateWindow.engine.start();
    const lateHandles = await Promise.all(noteIds.map((id) => lateWindow.engine.openNote(id)));
    const holdsEveryEdit = (id: string, body: string) =>
      markers.every((m) => !m.startsWith(`${id}:`) || body.includes(m.slice(id.length + 1)));
    try {
      await waitFor(
        'the service to hold every note edit',
        () => noteIds.every((id, n) => holdsEveryEdit(id, text(lateHandles[n]))),
        60_000,
      );
    } catch (error) {
      const missing = markers.filter((m) => !text(lateHandles[noteIds.indexOf(m.split(':')[0])]).includes(m.slice(m.indexOf(':') + 1)));
      throw new Error(`${(error as Error).message}: missing ${missing.join(' ')}`, { cause: error });
    } finally {
      for (const handle of lateHandles) handle.release();
    }
    const handles = await Promise.all(mains().flatMap((w) => noteIds.map((id) => w.engine.openNote(id))));
    try {
      await waitFor(
        'the same note texts everywhere, holding every edit',
        () => {
          for (const [n, id] of noteIds.entries()) {
            const texts = slots.map((_, s) => text(handles[s * noteIds.length + n]));
            if (texts.some((t) => t !== texts[0])) return false;
            if (!holdsEveryEdit(id, texts[0])) return false;
          }
          return true;
        },
        60_000,
      );
    } catch (error) {
      const lines = noteIds.map((id, n) => {
        const texts = slots.map((_, s) => text(handles[s * noteIds.length + n]));
        const missing = markers.filter((m) => m.startsWith(`${id}:`) && !texts[0].includes(m.slice(id.length + 1)));
        return `${id}: ${JSON.stringify(texts)} missing ${missing.join(' ')}`;
      });
      throw new Error(`${(error as Error).message}\n${lines.join('\n')}`, { cause: error });
    } finally {
      for (const handle of handles) handle.release();
    }
    return { seed, writes: made.length, noteEdits: markers.length, events };

    // ------------------------------------------------------------ steps

    async function openWindow(slot: Slot) {
      const window = await slot.device.openWindow(undefined, fastTimers);
      await window.engine.start();
      slot.windows.push({ window, notes: new Map() });
    }

    async function openWindows(slot: Slot) {
      await openWindow(slot);
      if (slot.index === 0) await openWindow(slot);
    }

    async function closeWindow(slot: Slot, state: WindowState) {
      for (const handle of state.notes.values()) handle.release();
      state.notes.clear();
      await slot.device.closeWindow(state.window);
      slot.windows.splice(slot.windows.indexOf(state), 1);
    }

    async function write(slot: Slot, step: number) {
      const { window } = pick(slot.windows);
      const table = pick(['tasks', 'tasks', 'areas', 'notes']);
      const { column, kind } = pick(columnsOf[table]);
      const rowId = `${table[0]}${Math.floor(random() * 6)}`;
      const value =
        kind === 'text' ? `s${seed}-${step}` : kind === 'integer' ? Math.floor(random() * 2) : chance(0.5) ? null : start + step;
      const changes = await window.engine.write([{ table, row: { id: rowId, created_at: start, [column]: value } }]);
      if (changes.length > 0)
        events.push(
          `${step}: device ${slot.index} (${window.label}) ${rowId}.${column} = ${String(value)} ${changes.map((c) => c.hlc).join(' ')}`,
        );
      record(changes);
    }

    function record(changes: readonly SyncChange[]) {
      for (const change of changes) {
        const wall = parseHlc(change.hlc)!.wall;
        made.push({ change, refused: wall > Date.now() + serviceDrift - minute });
      }
    }

    async function editNote(slot: Slot, step: number) {
      const state = pick(slot.windows);
      const id = pick(noteIds);
      let handle = state.notes.get(id);
      if (!handle) {
        handle = await state.window.engine.openNote(id);
        state.notes.set(id, handle);
      }
      const body = handle.doc.getText('body');
      const marker = `<s${seed}-${step}>`;
      // Between two earlier edits, never inside one, so each stays whole.
      const current = body.toString();
      const boundaries = [...current.matchAll(/</g)].map((m) => m.index).concat(current.length);
      body.insert(pick(boundaries), marker);
      markers.push(`${id}:${marker}`);
      const release = chance(0.6);
      events.push(`${step}: device ${slot.index} (${state.window.label}) edits ${id}${release ? ', closes it' : ''}`);
      if (release) {
        handle.release();
        state.notes.delete(id);
      }
    }

    async function signOutAndIn(slot: Slot) {
      // "Send first": the device goes online and waits until nothing is unsent.
      slot.offline = false;
      slot.proxy.setOffline(false);
      const main = slot.windows[0].window;
      await waitFor(
        `device ${slot.index} to send everything before signing out`,
        async () => {
          await main.engine.settled();
          return (await countUnsent(main.db)) === 0;
        },
        60_000,
      );
      for (const state of [...slot.windows]) {
        for (const handle of state.notes.values()) handle.release();
        state.notes.clear();
        await state.window.engine.stop();
      }
      await wipeLocalData(main.db);
      for (const state of [...slot.windows]) await closeWindow(slot, state);
      slot.signIns += 1;
      slot.device.signInAs(`s${seed}-d${slot.index}-${slot.signIns}`);
      await openWindows(slot);
    }

    // ------------------------------------------------------------ checks

    /**
     * A later write of the same device replaced the accepted one there and was
     * refused for its clock; it goes out stamped just above what the service
     * holds, which after a lost history may be nothing, so below the write it
     * replaced (that one's value is meant to be gone).
     */
    function replacedByRestamp(writes: MadeWrite[], acceptedClock: string, finalValue: unknown): boolean {
      const accepted = writes.find((w) => w.change.hlc === acceptedClock)!;
      const later = writes.slice(writes.indexOf(accepted) + 1);
      const last = later.findLast((w) => w.change.deviceId === accepted.change.deviceId);
      return last !== undefined && last.refused && last.change.value === finalValue;
    }

    async function checkNoWriteLost(rows: Record<string, Record<string, unknown>[]>) {
      const byKey = new Map<string, Record<string, unknown>>();
      for (const [table, list] of Object.entries(rows)) for (const row of list) byKey.set(`${table}:${row.id}`, row);
      const cells = new Map<string, MadeWrite[]>();
      for (const write of made) {
        const key = `${write.change.table}:${write.change.rowId}/${write.change.column}`;
        const list = cells.get(key) ?? [];
        list.push(write);
        cells.set(key, list);
      }
      for (const [key, writes] of cells) {
        const [rowKey, column] = key.split('/');
        const row = byKey.get(rowKey);
        if (!row) throw new Error(`${key}: the row is gone`);
        const finalClock = clockOf(row)[column];
        const finalValue = row[column];
        const accepted = writes.filter((w) => !w.refused);
        const newestAccepted = accepted.reduce<string | undefined>(
          (m, w) => (m === undefined || w.change.hlc > m ? w.change.hlc : m),
          undefined,
        );
        if (finalClock === undefined) throw new Error(`${key}: written, but holds no clock`);
        if (newestAccepted !== undefined && finalClock < newestAccepted && !replacedByRestamp(writes, newestAccepted, finalValue)) {
          throw new Error(`${key}: a write with clock ${newestAccepted} was lost; the cell ends at ${finalClock}`);
        }
        const winner = writes.find((w) => w.change.hlc === finalClock);
        if (winner) {
          if (winner.change.value !== finalValue)
            throw new Error(`${key}: ends with ${String(finalValue)}, its clock says ${String(winner.change.value)}`);
          continue;
        }
        // Only a write stamped again after the service refused its clock may win under a new clock.
        const restamped = writes.filter((w) => w.refused && w.change.value === finalValue);
        if (restamped.length === 0) throw new Error(`${key}: ends with ${String(finalValue)} at ${finalClock}, which no write made`);
      }
    }
  } catch (error) {
    const failure = new Error(`${(error as Error).message}\nwhat happened:\n${events.join('\n')}`);
    failure.stack = `${failure.message}\n${(error as Error).stack ?? ''}`;
    throw failure;
  } finally {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch {
        // Cleaning up after a failed run must not hide its failure.
      }
    }
  }
}

function text(handle: NoteHandle): string {
  return handle.doc.getText('body').toString();
}

async function dump(window: TestWindow): Promise<string> {
  const out: Record<string, Record<string, unknown>[]> = {};
  for (const table of syncedTables) out[table] = await window.db.query(`SELECT * FROM ${table} ORDER BY id`);
  return JSON.stringify(out);
}
