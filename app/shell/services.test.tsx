// @vitest-environment jsdom
// The shell's small services: the save interface, the window store, areas,
// the note document hook and the sync status hooks.
import { act, cleanup, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { areaToRow, type Area, type Event } from '../data/records';
import type { RowWrite } from '../sync/local-write';
import type { NoteHandle } from '../sync/notes';
import { areaColor, createArea, deleteArea, loadAreas, useAreas } from '../screens/areas/areas';
import { useNoteDocument } from '../sync/note-document';
import { createSaveApi } from '../sync/save';
import { useCaughtUpOnce, useSyncIndicator } from '../sync/sync-status';
import { createFakeDatabase, createFakeEngine, FakeServices, type FakeDatabase, type FakeEngine } from '../sync/testing/fake-services';
import { setPaletteOpen, setQuickAddOpen, uiStore } from '../screens/ui-store';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function area(name: string, sortKey: string, fields: Partial<Area> = {}): Area {
  return { id: `area-${name}`, name, color: 'green', sortKey, createdAt: 1, updatedAt: 1, source: 'local', ...fields };
}

function withServices(db: FakeDatabase, engine: FakeEngine) {
  return ({ children }: { children?: ReactNode }) => (
    <FakeServices db={db} engine={engine}>
      {children}
    </FakeServices>
  );
}

describe('save interface', () => {
  it('makes one engine write per call, rows in the order given, also for an empty list', async () => {
    const write = vi.fn(async (_writes: readonly RowWrite[]) => []);
    const save = createSaveApi({ write });
    await save.areas([area('b', '2'), area('a', '1')]);
    await save.events([]);
    expect(write.mock.calls.map(([writes]) => writes.map((w) => `${w.table}:${String(w.row.id)}`))).toEqual([
      ['areas:area-b', 'areas:area-a'],
      [],
    ]);
  });

  it('rejects with the engine’s own failure, and with a row mapper’s', async () => {
    const save = createSaveApi({ write: () => Promise.reject(new Error('row without an id')) });
    await expect(save.tasks([])).rejects.toThrow('row without an id');
    const broken = { ...({} as Event), timing: undefined } as unknown as Event;
    await expect(createSaveApi({ write: async () => [] }).events([broken])).rejects.toThrow();
  });
});

describe('window store', () => {
  it('keeps at most one of the palette and quick add open', () => {
    setPaletteOpen(true);
    setQuickAddOpen(true);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: false, isQuickAddOpen: true });
    setPaletteOpen(true);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: true, isQuickAddOpen: false });
    setQuickAddOpen(true);
    setPaletteOpen(false);
    expect(uiStore.get()).toMatchObject({ isPaletteOpen: false, isQuickAddOpen: false });
  });
});

describe('areas', () => {
  it.each([
    ['gray', 'var(--sys-gray)'],
    ['purple', 'var(--sys-purple)'],
    ['magenta', 'var(--sys-blue)'],
    [undefined, 'var(--sys-blue)'],
  ])('areaColor(%s) is %s', (color, css) => expect(areaColor(color)).toBe(css));

  it('lists live areas by sort key, equal keys in the query’s order, and follows changes', async () => {
    const db = createFakeDatabase({
      areas: [area('Later', '2'), area('Twin B', '1'), area('Gone', '0', { deletedAt: 5 }), area('Twin A', '1')].map(areaToRow),
    });
    const { result } = renderHook(() => useAreas(), { wrapper: withServices(db, createFakeEngine(db)) });
    await vi.waitFor(() => expect(result.current?.map((a) => a.name)).toEqual(['Twin B', 'Twin A', 'Later']));
    expect((await loadAreas(db)).map((a) => a.name)).toEqual(['Later', 'Twin B', 'Twin A']);
  });

  it('creates an area with its name trimmed, sorting by creation time, and deletes only the area row', async () => {
    const db = createFakeDatabase();
    const engine = createFakeEngine(db);
    const save = createSaveApi(engine);
    vi.useFakeTimers({ now: 1_715_000_000_000 });
    const created = await createArea('  Garden  ', 'teal', save);
    expect(created).toMatchObject({
      name: 'Garden',
      color: 'teal',
      sortKey: '001715000000000',
      createdAt: 1_715_000_000_000,
      source: 'local',
    });
    expect(created.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7/);
    vi.setSystemTime(1_715_000_001_000);
    await deleteArea(created, save);
    expect(engine.writes.map((writes) => writes.map((w) => [w.table, w.row.id]))).toEqual([
      [['areas', created.id]],
      [['areas', created.id]],
    ]);
    expect(db.rows('areas')).toEqual([
      expect.objectContaining({ name: 'Garden', deleted_at: 1_715_000_001_000, updated_at: 1_715_000_001_000 }),
    ]);
  });
});

describe('note document hook', () => {
  function pendingOpens(db: FakeDatabase) {
    const opens: { noteId: string; resolve: (handle: NoteHandle) => void; release: ReturnType<typeof vi.fn> }[] = [];
    const engine = createFakeEngine(db, {
      openNote: (noteId) =>
        new Promise<NoteHandle>((resolve) => {
          const release = vi.fn();
          opens.push({ noteId, release, resolve: (handle) => resolve({ ...handle, release }) });
        }),
    });
    return { engine, opens };
  }
  const handle = { doc: { name: 'the document' } } as unknown as NoteHandle;

  it('releases a document that arrives after the component went, and never returns it', async () => {
    const db = createFakeDatabase();
    const { engine, opens } = pendingOpens(db);
    const { result, unmount } = renderHook(() => useNoteDocument('n1'), { wrapper: withServices(db, engine) });
    unmount();
    await act(async () => opens[0]!.resolve(handle));
    expect(opens[0]!.release).toHaveBeenCalledTimes(1);
    expect(result.current).toEqual({ status: 'opening' });
  });

  it('holds one note at a time: moving on releases the old one', async () => {
    const db = createFakeDatabase();
    const { engine, opens } = pendingOpens(db);
    const { result, rerender, unmount } = renderHook(({ id }) => useNoteDocument(id), {
      wrapper: withServices(db, engine),
      initialProps: { id: 'n1' },
    });
    await act(async () => opens.at(-1)!.resolve(handle));
    expect(result.current.status === 'open' && result.current.handle.doc).toBe(handle.doc);
    expect(handle.doc).toBeDefined();
    const first = opens.at(-1)!;
    rerender({ id: 'n2' });
    expect(result.current).toEqual({ status: 'opening' });
    expect(first.release).toHaveBeenCalledTimes(1);
    await act(async () => opens.at(-1)!.resolve(handle));
    expect(opens.at(-1)!.noteId).toBe('n2');
    unmount();
    expect(opens.at(-1)!.release).toHaveBeenCalledTimes(1);
  });
});

describe('sync status', () => {
  function track(initial: 'idle' | 'offline' | 'syncing') {
    vi.useFakeTimers();
    const db = createFakeDatabase();
    const engine = createFakeEngine(db, { status: initial });
    const seen: { indicator?: string; caughtUp: boolean }[] = [];
    function Probe(): null {
      seen.push({ indicator: useSyncIndicator(), caughtUp: useCaughtUpOnce() });
      return null;
    }
    render(
      <FakeServices db={db} engine={engine}>
        <Probe />
      </FakeServices>,
    );
    const at = async (ms: number, status?: 'idle' | 'offline' | 'syncing' | 'error' | 'connecting') => {
      if (status) act(() => engine.setStatus(status));
      await act(() => vi.advanceTimersByTimeAsync(ms));
      return seen.at(-1)!;
    };
    return { at, seen };
  }

  it('never flashes for a short reconnect', async () => {
    const { at, seen } = track('idle');
    await at(1000, 'syncing');
    await at(1000, 'idle');
    expect(seen.every((s) => s.indicator === undefined)).toBe(true);
  });

  it('shows a problem after 1.5 s, keeps it 1.5 s more when another follows, and hides at once on idle', async () => {
    const { at } = track('offline');
    expect((await at(1499)).indicator).toBeUndefined();
    expect((await at(1)).indicator).toBe('offline');
    expect((await at(1499, 'error')).indicator).toBe('offline');
    expect((await at(1)).indicator).toBe('error');
    expect((await at(0, 'idle')).indicator).toBeUndefined();
  });

  it('counts as caught up from the first idle on, for good', async () => {
    const { at } = track('offline');
    expect((await at(0)).caughtUp).toBe(false);
    expect((await at(0, 'idle')).caughtUp).toBe(true);
    expect((await at(0, 'offline')).caughtUp).toBe(true);
  });
});
