// A planner for component tests in Node: one database file reached through the
// test bridge and the real desktop adapter, with windows that each have their
// own adapter and a real (never connected) sync engine, so saves go through the
// same local write, outbox and change notification as in the program.
import { cleanup, render, type RenderResult } from '@testing-library/react';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, vi } from 'vitest';
import type { DatabaseAdapter } from '../../data/adapter';
import { openDesktopDatabase } from '../../data/desktop-adapter';
import { areaFromRow, eventFromRow, taskFromRow, type Area, type Event, type Task } from '../../data/records';
import { runMigrations } from '../../data/schema';
import { createTestDesktop } from '../../data/testing/test-host';
import { createSaveApi, type SaveApi } from '../../sync/save';
import { setSelection } from '../ui-store';
import { createSyncEngine, syncSchemaVersion, type SyncEngine } from '../../sync/engine';
import { scriptTimers } from '../../sync/transport';
import { toEpochMs } from '../../time/time';
import { ServicesProvider } from '../../sync/services';

interface PlannerWindow {
  readonly db: DatabaseAdapter;
  readonly engine: SyncEngine;
  readonly save: SaveApi;
  render(ui: ReactNode): RenderResult;
  wrap(ui: ReactNode): ReactNode;
}

export interface TestPlanner {
  openWindow(label: string): Promise<PlannerWindow>;
  tasks(): Promise<Task[]>;
  events(): Promise<Event[]>;
  areas(): Promise<Area[]>;
  close(): Promise<void>;
}

const offline = {
  open() {
    return { send() {}, close() {} };
  },
};

export async function openTestPlanner(): Promise<TestPlanner> {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-screens-'));
  const desktop = createTestDesktop({ file: path.join(dir, 'quillory.sqlite3') });
  const windows: PlannerWindow[] = [];
  let reader: DatabaseAdapter | undefined;
  const rows = async <T,>(table: string, from: (row: Record<string, unknown>) => T | undefined): Promise<T[]> => {
    reader ??= await openDesktopDatabase(desktop.host('reader'));
    const all = await reader.query(`SELECT * FROM ${table} ORDER BY created_at, id`, []);
    return all.flatMap((row) => {
      const record = from(row);
      return record === undefined ? [] : [record];
    });
  };
  return {
    async openWindow(label) {
      const db = await openDesktopDatabase(desktop.host(label));
      await runMigrations(db);
      const engine = createSyncEngine({
        db,
        transport: offline as never,
        timers: scriptTimers,
        deviceId: 'device-test',
        actor: 'user-test',
        schemaVersion: syncSchemaVersion,
        now: Date.now,
        newId: () => crypto.randomUUID(),
        onRevoked: () => {},
      });
      const save = createSaveApi(engine);
      const wrap = (ui: ReactNode) => <ServicesProvider services={{ db, sync: engine }}>{ui}</ServicesProvider>;
      const window: PlannerWindow = { db, engine, save, wrap, render: (ui) => render(wrap(ui)) };
      windows.push(window);
      return window;
    },
    tasks: () => rows('tasks', taskFromRow),
    events: () => rows('events', eventFromRow),
    areas: () => rows('areas', areaFromRow),
    async close() {
      for (const w of windows) await w.engine.stop();
      desktop.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Registers a fresh planner for every test of the calling file, in the
 * viewer's zone `zone` on Wednesday 2026-03-11 at 12:00 (only the date is
 * fixed; timers run as usual), with nothing selected. Returns its getter.
 */
export function plannerForEachTest(zone = 'Europe/Berlin'): () => TestPlanner {
  let planner: TestPlanner | undefined;
  let savedZone: string | undefined;
  beforeEach(async () => {
    savedZone = process.env.TZ;
    process.env.TZ = zone;
    vi.useFakeTimers({ now: toEpochMs('2026-03-11', '12:00', zone), toFake: ['Date'] });
    planner = await openTestPlanner();
    setSelection(undefined);
  });
  afterEach(async () => {
    cleanup();
    await planner?.close();
    vi.useRealTimers();
    // The zone is the worker's, which later test files share: where there
    // was none, none (a TZ of "undefined" leaves the process without one).
    if (savedZone === undefined) delete process.env.TZ;
    else process.env.TZ = savedZone;
  });
  return () => {
    if (!planner) throw new Error('the planner is made before each test');
    return planner;
  };
}
