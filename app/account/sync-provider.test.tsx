// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import { DatabaseProvider } from '../data/live-query';
import type { SyncEngineOptions, SyncEngineStatus } from '../sync/engine';
import { useServices } from '../sync/services';

const engines: { options: SyncEngineOptions; setStatus(s: SyncEngineStatus): void; stopped: number; started: number }[] = [];
const tracked: unknown[] = [];
const revokedWith: unknown[] = [];

vi.mock('../sync/engine', async (original) => ({
  ...(await original<typeof import('../sync/engine')>()),
  createSyncEngine(options: SyncEngineOptions) {
    const listeners = new Set<(s: SyncEngineStatus) => void>();
    let status: SyncEngineStatus = 'offline';
    const record = {
      options,
      stopped: 0,
      started: 0,
      setStatus(s: SyncEngineStatus) {
        status = s;
        for (const l of listeners) l(s);
      },
    };
    engines.push(record);
    return {
      start: async () => void (record.started += 1),
      stop: async () => void (record.stopped += 1),
      write: async () => [],
      openNote: async () => {
        throw new Error('no notes here');
      },
      status: () => status,
      onStatus(listener: (s: SyncEngineStatus) => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      settled: async () => {},
    };
  },
}));
vi.mock('./telemetry', () => ({ track: (event: unknown) => tracked.push(event) }));
vi.mock('./wipe', () => ({ handleDeviceRevoked: async (db: unknown) => void revokedWith.push(db) }));
vi.mock('./device', () => ({ getDeviceId: () => 'device-1' }));

const { SyncProvider } = await import('./sync-provider');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | undefined;
afterEach(async () => {
  await act(async () => root?.unmount());
  engines.length = 0;
  tracked.length = 0;
});

let seen: ReturnType<typeof useServices> | undefined;
function Probe() {
  seen = useServices();
  return <span>inside</span>;
}

/** Draws the provider over `db` with a probe inside; returns the container. */
async function drawProvider(db: DatabaseAdapter): Promise<HTMLElement> {
  const container = document.createElement('div');
  root = createRoot(container);
  await act(async () =>
    root!.render(
      <DatabaseProvider db={db}>
        <SyncProvider userId="user-1">
          <Probe />
        </SyncProvider>
      </DatabaseProvider>,
    ),
  );
  return container;
}

describe('SyncProvider', () => {
  it('gives its children the engine, reports sync errors once per spell of trouble, and stops on unmount', async () => {
    const db = { query: vi.fn(), exec: vi.fn(), transaction: vi.fn(), onChange: vi.fn() } as unknown as DatabaseAdapter;
    const container = await drawProvider(db);
    expect(container.textContent).toBe('inside');
    expect(seen?.db).toBe(db);
    expect(typeof seen?.sync.write).toBe('function');
    expect(engines).toHaveLength(1);
    const [engine] = engines;
    expect(engine.options).toMatchObject({ deviceId: 'device-1', actor: 'user-1', schemaVersion: 1 });
    expect(engine.started).toBe(1);

    // Reconnects that keep failing are one spell; a working connection ends it.
    for (const status of ['connecting', 'error', 'connecting', 'syncing', 'error', 'connecting', 'error'] as const)
      engine.setStatus(status);
    expect(tracked).toEqual([{ name: 'sync_error' }]);
    for (const status of ['connecting', 'syncing', 'idle', 'error'] as const) engine.setStatus(status);
    expect(tracked).toEqual([{ name: 'sync_error' }, { name: 'sync_error' }]);
    expect(engine.options.isOnline?.()).toBe(true);

    engine.options.onRevoked();
    expect(revokedWith).toEqual([db]);

    await act(async () => root!.unmount());
    root = undefined;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(engine.stopped).toBe(1);
  });

  it('starts on the desktop only once the first screen is drawn and its first reads are answered', async () => {
    globalThis.__QUILLORY_HOST__ = {
      label: 'main',
      invoke: async () => null,
      listen: async () => () => undefined,
      emit: async () => undefined,
    };
    try {
      let answered!: () => void;
      const reads = new Promise<void>((resolve) => (answered = resolve));
      const db = {
        query: vi.fn(),
        exec: vi.fn(),
        transaction: vi.fn(),
        onChange: vi.fn(),
        whenIdle: () => reads,
      } as unknown as DatabaseAdapter;
      const container = await drawProvider(db);
      // The pages draw with the engine at once; it waits for two frames, then for the reads.
      expect(container.textContent).toBe('inside');
      const nextFrames = () => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(drawn, 0))));
      await act(nextFrames);
      expect(engines[0]!.started).toBe(0);
      await act(async () => answered());
      expect(engines[0]!.started).toBe(1);
      expect(engines).toHaveLength(1);
    } finally {
      delete globalThis.__QUILLORY_HOST__;
    }
  });
});
