// A desktop "device" for tests in Node: its own database file reached through
// the test bridge and the real desktop adapter, migrated, with windows that
// each run a real sync engine whose socket is the `ws` package.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { createTestDesktop, type TestDesktop } from '../../../app/data/testing/test-host';
import { openDesktopDatabase } from '../../../app/data/desktop-adapter';
import { runMigrations } from '../../../app/data/schema';
import type { DatabaseAdapter } from '../../../app/data/adapter';
import { createSyncEngine, syncSchemaVersion, type SyncEngine, type SyncTimers } from '../../../app/sync/engine';
import { createSocketTransport, scriptTimers, type WebSocketLike } from '../../../app/sync/transport';

export interface TestWindow {
  db: DatabaseAdapter;
  engine: SyncEngine;
  revoked: number;
}

export interface TestDevice {
  readonly deviceId: string;
  readonly desktop: TestDesktop;
  /** Opens one more window of this device (its own adapter, connection and engine). */
  openWindow(label?: string, timers?: SyncTimers): Promise<TestWindow>;
  windows: TestWindow[];
  stop(): Promise<void>;
}

let counter = 0;

export async function createTestDevice(options: {
  deviceId: string;
  actor: string;
  /** Gives the socket address for a fresh token; read for each connection. */
  url: () => string | Promise<string>;
  now?: () => number;
}): Promise<TestDevice> {
  const dir = mkdtempSync(path.join(tmpdir(), `quillory-device-${options.deviceId}-`));
  const desktop = createTestDesktop({ file: path.join(dir, 'quillory.sqlite3') });
  const windows: TestWindow[] = [];
  const device: TestDevice = {
    deviceId: options.deviceId,
    desktop,
    windows,
    async openWindow(label = windows.length === 0 ? 'main' : `note-w${windows.length}`, timers = scriptTimers) {
      const db = await openDesktopDatabase(desktop.host(label));
      await runMigrations(db);
      const window: TestWindow = { db, engine: undefined as unknown as SyncEngine, revoked: 0 };
      window.engine = createSyncEngine({
        db,
        transport: createSocketTransport({
          resolveUrl: async () => await options.url(),
          createSocket: (url) => new WebSocket(url) as unknown as WebSocketLike,
        }),
        timers,
        deviceId: options.deviceId,
        actor: options.actor,
        schemaVersion: syncSchemaVersion,
        now: options.now ?? Date.now,
        newId: () => `${options.deviceId}-${++counter}-${crypto.randomUUID()}`,
        onRevoked: () => {
          window.revoked += 1;
        },
        yieldTurn: () => new Promise((resolve) => setImmediate(resolve)),
      });
      windows.push(window);
      return window;
    },
    async stop() {
      for (const window of windows) await window.engine.stop();
      desktop.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return device;
}
