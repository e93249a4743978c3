// Moving and stretching blocks of the time grid with the pointer.
//
// A press on a block follows the pointer over the whole window. Until it has
// travelled 4 px it is a click, which opens the item; after that every move
// computes the block's new range and shows it at once as an override of the
// item's own range. On release the change is handed to `onChange`; the
// override stays while that is pending (a repeating event first asks which
// occurrences to change), springs back when the change was not saved, and
// goes once the saved version of the item is on screen.
//
// A new item list clears the overrides of finished gestures only: an update
// that arrives while a change is still pending (another window's write, a
// sync) never makes the block jump back under the open scope question.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { dropTargetAt } from '../rows/task-drag';
import type { CalendarItem } from './calendar-items';
import { dragDeltaMinutes, movedRange, passedDragThreshold, resizedRange, type Range } from './grid-geometry';
import { reportBackgroundError } from '../../platform/errors';

export type BlockDragMode = 'move' | 'resize';

export type Overrides = ReadonlyMap<string, Range>;

/** The attribute that names the day of a drop target (day columns of the grid). */
export const dropDateAttribute = 'data-drop-date';

function sameRange(a: Range, b: Range): boolean {
  return a.start === b.start && a.end === b.end;
}

export function useBlockDrag(options: {
  dayStartOf: (date: string) => number;
  items: readonly CalendarItem[];
  onOpen: (item: CalendarItem) => void;
  onChange: (item: CalendarItem, range: Range) => Promise<boolean>;
}): {
  overrides: Overrides;
  begin: (event: ReactPointerEvent, item: CalendarItem, mode: BlockDragMode, columnDate: string) => void;
  reset: () => void;
} {
  const [overrides, setOverrides] = useState<Overrides>(() => new Map());
  const latest = useRef(options);
  latest.current = options;
  // Keys whose change has been handed over and not yet answered.
  const pending = useRef(new Set<string>());
  // Listeners of the gesture in progress, removed when it ends or the grid goes.
  const stopGesture = useRef<(() => void) | undefined>(undefined);
  useEffect(() => () => stopGesture.current?.(), []);

  const setOverride = useCallback((key: string, range: Range | undefined) => {
    setOverrides((current) => {
      const known = current.get(key);
      if (range === undefined ? known === undefined : known !== undefined && sameRange(known, range)) return current;
      const next = new Map(current);
      if (range === undefined) next.delete(key);
      else next.set(key, range);
      return next;
    });
  }, []);

  const reset = useCallback(() => {
    setOverrides((current) => {
      if (current.size === 0) return current;
      const kept = new Map([...current].filter(([key]) => pending.current.has(key)));
      return kept.size === current.size ? current : kept;
    });
  }, []);

  const begin = useCallback(
    (event: ReactPointerEvent, item: CalendarItem, mode: BlockDragMode, columnDate: string) => {
      if (event.button !== 0 || pending.current.has(item.key)) return;
      // The press belongs to the block: the day column beneath never starts a new event from it.
      event.stopPropagation();
      event.preventDefault();
      stopGesture.current?.();
      const pointerId = event.pointerId;
      const press = { x: event.clientX, y: event.clientY };
      const origin: Range = { start: item.start, end: item.end };
      const originDayStart = latest.current.dayStartOf(columnDate);
      let dragged = false;
      let range = origin;

      const rangeAt = (x: number, y: number): Range => {
        const delta = dragDeltaMinutes(y - press.y);
        if (mode === 'resize') return resizedRange(origin, delta);
        const target = dropTargetAt(x, y)?.date ?? columnDate;
        return movedRange(origin, latest.current.dayStartOf(target) - originDayStart, delta);
      };

      const onMove = (move: PointerEvent): void => {
        if (move.pointerId !== pointerId) return;
        if (!dragged && !passedDragThreshold(move.clientX - press.x, move.clientY - press.y)) return;
        dragged = true;
        range = rangeAt(move.clientX, move.clientY);
        setOverride(item.key, range);
      };
      const onEnd = (end: PointerEvent): void => {
        if (end.pointerId !== pointerId) return;
        stop();
        if (!dragged) {
          latest.current.onOpen(item);
          return;
        }
        if (sameRange(range, origin)) {
          setOverride(item.key, undefined);
          return;
        }
        const changed = range;
        pending.current.add(item.key);
        latest.current.onChange(item, changed).then(
          (saved) => {
            pending.current.delete(item.key);
            const shown = latest.current.items.find((candidate) => candidate.key === item.key);
            // Kept until the saved version arrives, unless it is already on screen.
            if (!saved || (shown !== undefined && sameRange(shown, changed))) setOverride(item.key, undefined);
          },
          (failure: unknown) => {
            // Nothing was saved: the block goes back to where the item is.
            pending.current.delete(item.key);
            setOverride(item.key, undefined);
            reportBackgroundError(failure);
          },
        );
      };
      const stop = (): void => {
        window.removeEventListener('pointermove', onMove);
        window.removeEventListener('pointerup', onEnd);
        window.removeEventListener('pointercancel', onEnd);
        stopGesture.current = undefined;
      };
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onEnd);
      window.addEventListener('pointercancel', onEnd);
      stopGesture.current = stop;
    },
    [setOverride],
  );

  return { overrides, begin, reset };
}
