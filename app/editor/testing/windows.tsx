// Windows of one desktop for page tests: each has its own database adapter
// over one temporary file (changes reach the other windows as they do in the
// program) and its own sync engine, never connected, so saves are real local
// writes and note documents are real documents with their update logs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { ReactNode } from 'react';
import type { DatabaseAdapter } from '../../data/adapter';
import { openDesktopDatabase } from '../../data/desktop-adapter';
import { runMigrations } from '../../data/schema';
import { createTestDesktop, type TestDesktop } from '../../data/testing/test-host';
import { createSaveApi, type SaveApi } from '../../sync/save';
import { createSyncEngine, syncSchemaVersion } from '../../sync/engine';
import type { RowWrite } from '../../sync/local-write';
import { ServicesProvider, type Services } from '../../sync/services';

export interface TestWindow extends Services {
  readonly save: SaveApi;
  /** Every write this window's engine was given (one per save call), in order. */
  readonly writes: RowWrite[][];
  /** Makes note handles report their log writes done only once the returned function is called. */
  holdNoteWrites(): () => void;
  wrap(children: ReactNode): ReactNode;
}

export interface TestWindows {
  readonly desktop: TestDesktop;
  open(label: string): Promise<TestWindow>;
  /** Waits until no window has sent a database command for a few turns. */
  quiet(): Promise<void>;
  close(): Promise<void>;
}

let ids = 0;

export function createTestWindows(): TestWindows {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-editor-'));
  const desktop = createTestDesktop({ file: path.join(dir, 'quillory.sqlite3') });
  const engines: Services['sync'][] = [];
  const labels: string[] = [];
  return {
    desktop,
    async open(label) {
      labels.push(label);
      const db: DatabaseAdapter = await openDesktopDatabase(desktop.host(label));
      await runMigrations(db);
      const sync = createSyncEngine({
        db,
        transport: { open: () => ({ send: () => {}, sendBinary: () => {}, close: () => {} }) },
        timers: { after: () => () => {} },
        deviceId: 'device-1',
        actor: 'user-1',
        schemaVersion: syncSchemaVersion,
        now: Date.now,
        newId: () => `change-${++ids}`,
        onRevoked: () => {},
      });
      engines.push(sync);
      const writes: RowWrite[][] = [];
      let noteWritesHeld: Promise<void> = Promise.resolve();
      const services: Services = {
        db,
        sync: {
          ...sync,
          write: (batch) => {
            writes.push([...batch]);
            return sync.write(batch);
          },
          openNote: async (noteId) => {
            const handle = await sync.openNote(noteId);
            return { ...handle, written: async () => (await noteWritesHeld, handle.written()) };
          },
        },
      };
      return {
        ...services,
        save: createSaveApi(services.sync),
        writes,
        holdNoteWrites() {
          let release = () => {};
          noteWritesHeld = new Promise((resolve) => (release = resolve));
          return release;
        },
        wrap: (children) => <ServicesProvider services={services}>{children}</ServicesProvider>,
      };
    },
    async quiet() {
      const sent = () => labels.reduce((sum, label) => sum + desktop.host(label).calls.length, 0);
      let last = -1;
      let stable = 0;
      while (stable < 5) {
        await new Promise((resolve) => setTimeout(resolve, 10));
        const now = sent();
        stable = now === last ? stable + 1 : 0;
        last = now;
      }
    },
    async close() {
      await this.quiet();
      for (const engine of engines) await engine.stop();
      desktop.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A stored note row with the given fields. */
export async function insertNote(
  db: DatabaseAdapter,
  note: { id: string; title?: string; areaId?: string; pinned?: boolean; updatedAt?: number },
): Promise<void> {
  const at = note.updatedAt ?? 1_700_000_000_000;
  await db.exec('INSERT INTO notes (id, created_at, updated_at, title, area_id, pinned, source) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    note.id,
    at,
    at,
    note.title ?? '',
    note.areaId ?? null,
    note.pinned ? 1 : 0,
    'local',
  ]);
}
