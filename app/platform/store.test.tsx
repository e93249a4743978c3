// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { createStore, useStore } from './store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('observable store', () => {
  it('notifies every listener once per set, even when nothing changed', () => {
    const store = createStore({ a: 1, b: 'x' });
    const first = vi.fn();
    const second = vi.fn(() => expect(store.get()).toEqual({ a: 1, b: 'x' }));
    store.subscribe(first);
    const remove = store.subscribe(second);
    store.subscribe(second);
    store.set({});
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
    remove();
    store.set({ a: 2 });
    expect(second).toHaveBeenCalledTimes(1);
    expect(store.get()).toEqual({ a: 2, b: 'x' });
  });

  it('re-renders a component only when its selected value changes', async () => {
    const store = createStore({ selected: 'a', dialog: null as string | null });
    let renders = 0;
    const selectSelected = (s: { selected: string }) => s.selected;
    function Selected() {
      renders++;
      return <span>{useStore(store, selectSelected)}</span>;
    }
    const container = document.createElement('div');
    const root = createRoot(container);
    await act(async () => root.render(<Selected />));
    const before = renders;
    await act(async () => store.set({ dialog: 'settings' }));
    expect(renders).toBe(before);
    await act(async () => store.set({ selected: 'b' }));
    expect(container.textContent).toBe('b');
    expect(renders).toBe(before + 1);
    await act(async () => root.unmount());
  });
});
