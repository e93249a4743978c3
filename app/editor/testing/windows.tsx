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
import { ServicesProvider, type Services } from '../../data/live-query';
import { runMigrations } from '../../data/schema';
import { createTestDesktop, type TestDesktop } from '../../data/testing/test-host';
import { createSaveApi, type SaveApi } from '../../shell/save';
import { createSyncEngine, syncSchemaVersion } from '../../sync/engine';
import type { RowWrite } from '../../sync/local-write';

export interface TestWindow extends Services {
  readonly save: SaveApi;
  /** Every write this window's engine was given (one per save call), in order. */
  readonly writes: RowWrite[][];
  wrap(children: ReactNode): ReactNode;
}

export interface TestWindows {
  readonly desktop: TestDesktop;
  open(label: string): Promise<TestWindow>;
  close(): Promise<void>;
}

let ids = 0;

export function createTestWindows(): TestWindows {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-editor-'));
  const desktop = createTestDesktop({ file: path.join(dir, 'quillory.sqlite3') });
  const engines: Services['sync'][] = [];
  return {
    desktop,
    async open(label) {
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
      const services: Services = {
        db,
        sync: {
          ...sync,
          write: (batch) => {
            writes.push([...batch]);
            return sync.write(batch);
          },
        },
      };
      return {
        ...services,
        save: createSaveApi(services.sync),
        writes,
        wrap: (children) => <ServicesProvider services={services}>{children}</ServicesProvider>,
      };
    },
    async close() {
      for (const engine of engines) await engine.stop();
      desktop.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A stored note row with the given fields. */
export async function insertNote(db: DatabaseAdapter, note: { id: string; title?: string; areaId?: string; pinned?: boolean; updatedAt?: number }): Promise<void> {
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
