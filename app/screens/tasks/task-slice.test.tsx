// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { DatabaseAdapter } from '../../data/adapter';
import { DatabaseProvider } from '../../data/live-query';
import { taskToRow } from '../../data/records';
import { createFakeDatabase } from '../../sync/testing/fake-services';
import { task } from '../../time/testing';
import { useTaskSlice } from './task-slice';

afterEach(cleanup);

/**
 * A database of 1,000 open tasks without an area whose reads of a window of
 * rows can be held: `offsets` lists the windows read, in order.
 */
function heldDatabase() {
  const base = createFakeDatabase({ tasks: Array.from({ length: 1000 }, (_, i) => taskToRow(task({ title: `Task ${i}` }))) });
  const offsets: number[] = [];
  const held: (() => void)[] = [];
  let holding = false;
  const db = new Proxy(base, {
    get(target, name, receiver) {
      if (name !== 'query') return Reflect.get(target, name, receiver) as unknown;
      return async (sql: string, params?: readonly unknown[]) => {
        if (/\bOFFSET\b/.test(sql)) {
          offsets.push(Number(params?.at(-1)));
          if (holding) await new Promise<void>((resolve) => held.push(resolve));
        }
        return target.query(sql, params as never);
      };
    },
  }) as DatabaseAdapter;
  return {
    db,
    offsets,
    hold: () => {
      holding = true;
    },
    release: () => {
      holding = false;
      held.splice(0).forEach((resolve) => resolve());
    },
  };
}

describe('the Tasks page reading the window of rows on screen', () => {
  it('reads one window at a time: windows a fast scroll has left while one was loading are never read', async () => {
    const { db, offsets, hold, release } = heldDatabase();
    const wrapper = (props: { children?: ReactNode }) => <DatabaseProvider db={db}>{props.children}</DatabaseProvider>;
    const { result } = renderHook(() => useTaskSlice('open', []), { wrapper });
    await waitFor(() => expect(result.current.groups?.[0]?.items[0]?.title).toBe('Task 0'));
    expect(offsets).toEqual([0]);

    // Rows shown within the loaded window move nothing.
    act(() => result.current.showRows(20, 60));
    expect(offsets).toEqual([0]);

    hold();
    act(() => result.current.showRows(300, 330));
    await waitFor(() => expect(offsets).toEqual([0, 200]));
    // The scroll runs on while that window loads: only the last place is kept.
    act(() => result.current.showRows(600, 630));
    act(() => result.current.showRows(900, 930));
    expect(offsets).toEqual([0, 200]);

    release();
    await waitFor(() => expect(result.current.groups?.[0]?.items[900]?.title).toBe('Task 900'));
    expect(offsets).toEqual([0, 200, 800]);
    expect(result.current.groups?.[0]?.items[300]).toBeUndefined();
  });
});
