// A live query over a window of a long list's rows: the list counts every
// row but loads only a few hundred around the part on screen. `showRows` is
// told the first and last row drawn (counted over all groups, from 0) and
// moves the window when they near its edge. A change to a watched table
// reloads the window only.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ChangedRows, DatabaseAdapter } from '../../data/adapter';
import { useLiveQuery } from '../../data/live-query';

/** Rows loaded ahead of and behind the part on screen. */
const windowStep = 50;
export const windowSize = 4 * windowStep;

/** The rows a list that opens with a part of its window reads whole first: more than a screen holds. */
export const openingSize = windowStep;

/**
 * The value of `load` for the window now wanted, with `showRows` to tell the
 * rows drawn. A change of `scope` (another view of the list) starts again at
 * the top, and the last scope's value is not shown as the new one's; any
 * other change of `key` reloads the window where it is. Undefined until the
 * first load of the scope, and while `key` is undefined.
 */
export function useRowWindow<T>(options: {
  scope: string;
  tables: readonly string[];
  key: unknown;
  /** `since`: the rows changed since the window's previous load began, when known (`useLiveQuery`). */
  load: (db: DatabaseAdapter, from: number, since?: ChangedRows) => Promise<T>;
}): { value: T | undefined; showRows: (first: number, last: number) => void } {
  const { scope, key } = options;
  const [from, setFrom] = useState(0);
  const subscription = useMemo(() => (key === undefined ? undefined : { scope, from, key }), [scope, from, key]);
  const loaded = useLiveQuery({
    tables: options.tables,
    key: subscription,
    load: async (db, since) => (key === undefined ? undefined : { scope, from, value: await options.load(db, from, since) }),
  });
  const value = loaded?.scope === scope ? loaded.value : undefined;
  const hasArrived = loaded?.scope === scope && loaded.from === from;
  // The window as last drawn, and the one the rows shown ask for. Rows shown
  // within the window change no state, so a scroll redraws nothing above the
  // list until the window must move. The window moves once its load in
  // flight has arrived: a window that a fast scroll has already left is
  // never read.
  const shown = useRef({ scope, from, hasArrived });
  const wanted = useRef({ scope, from });
  useLayoutEffect(() => {
    shown.current = { scope, from, hasArrived };
    if (wanted.current.scope !== scope) wanted.current = { scope, from };
  });
  const showRows = useCallback((first: number, last: number) => {
    const { scope, from, hasArrived } = shown.current;
    const current = wanted.current.scope === scope ? wanted.current.from : from;
    const margin = windowStep;
    const nearTop = current > 0 && first < current + margin;
    const nearEnd = last >= current + windowSize - margin;
    if (!nearTop && !nearEnd) return;
    // Centre the window on the rows shown, on a step, so small scrolls keep it.
    const centre = Math.floor((first + last) / 2);
    const next = Math.max(0, Math.floor((centre - windowSize / 2) / windowStep) * windowStep);
    if (next === current) return;
    wanted.current = { scope, from: next };
    if (hasArrived) setFrom(next);
  }, []);
  useEffect(() => {
    const next = wanted.current;
    if (hasArrived && next.scope === scope && next.from !== from) setFrom(next.from);
  }, [hasArrived, scope, from]);
  // A change of scope starts again at the top.
  const [shownScope, setShownScope] = useState(scope);
  if (shownScope !== scope) {
    setShownScope(scope);
    setFrom(0);
  }
  return useMemo(() => ({ value, showRows }), [value, showRows]);
}
