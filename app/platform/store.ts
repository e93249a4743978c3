// A minimal observable store for small per-window interface state.
// `set` merges shallowly and then calls every listener once, in the order they
// were added, even when nothing changed; components read through `useStore`
// and re-render only when their selected value changes by identity.
import { useCallback, useSyncExternalStore } from 'react';

export interface Store<S extends object> {
  get(): S;
  set(partial: Partial<S>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(partial) {
      state = { ...state, ...partial };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export function useStore<S extends object, T>(store: Store<S>, selector: (state: S) => T): T {
  const select = useCallback(() => selector(store.get()), [store, selector]);
  return useSyncExternalStore(store.subscribe, select, select);
}
