// Long lists drawn as a window over their rows: only the rows in and near the
// visible part of the page's scroll area are in the document, whatever the
// list's length. The rows keep their place for assistive technology (each
// group is a list, each row says its position and the group's size), the
// row holding the focus stays in the document while it is scrolled away, and
// Up and Down move the focus from row to row, bringing rows in as they go.
//
// Without layout (a page that is not shown yet, or a test's document) the
// window is one screen tall and each row counts at its estimated height.
//
// A list that loads only the rows near the window leaves the others out of
// its groups' items (holes in the array, or undefined): they are drawn as
// empty rows of the estimated height, and `onRowsShown` says which rows the
// window holds so that the list can load them. Such a row takes the focus in
// its turn (Tab never jumps past rows still loading) and hands it on to the
// row's first control once it has loaded.

import {
  defaultRangeExtractor,
  measureElement as measureWithObserver,
  observeElementRect,
  useVirtualizer,
  type Range,
  type Virtualizer,
} from '@tanstack/react-virtual';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';

export interface VirtualGroup<T> {
  readonly key: string;
  /** The heading; a group without one shows its rows only. */
  readonly title?: string;
  readonly count?: number;
  /** The rows in order; an undefined one is not loaded yet. */
  readonly items: readonly (T | undefined)[];
  /** Drawn after the group's rows, such as the field that adds one. */
  readonly footer?: ReactNode;
}

type Entry<T> =
  | { kind: 'head'; group: number }
  | { kind: 'row'; group: number; item: T | undefined; position: number; ordinal: number }
  | { kind: 'foot'; group: number };

const headHeight = 44;
const footHeight = 40;
const overscan = 8;
const focusable = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/** A screen's height when the scroll area has none to report. */
function fallbackHeight(): number {
  return typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : 800;
}

function entriesOf<T>(groups: readonly VirtualGroup<T>[]): { entries: Entry<T>[]; firsts: number[] } {
  const entries: Entry<T>[] = [];
  const firsts: number[] = [];
  let ordinal = 0;
  groups.forEach((group, index) => {
    firsts.push(entries.length);
    if (group.title !== undefined) entries.push({ kind: 'head', group: index });
    // A plain loop: holes of a sparse list are rows too.
    for (let position = 0; position < group.items.length; position++) {
      entries.push({ kind: 'row', group: index, item: group.items[position], position, ordinal: ordinal++ });
    }
    if (group.footer !== undefined) entries.push({ kind: 'foot', group: index });
  });
  return { entries, firsts };
}

function rowElement(container: HTMLElement | null, index: number): HTMLElement | null {
  return container?.querySelector<HTMLElement>(`[data-index="${index}"]`) ?? null;
}

export function VirtualGroups<T>(props: {
  groups: readonly VirtualGroup<T>[];
  /** The element that scrolls the list (the page's scroll area). */
  scrollRef: RefObject<HTMLElement | null>;
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  rowHeight: number;
  /** The accessible name of a group without a heading. */
  label?: string;
  className?: string;
  /** Told the first and last row (counted over all groups, from 0) the window holds, whenever they change. */
  onRowsShown?: (first: number, last: number) => void;
}): ReactNode {
  const { groups, scrollRef, itemKey, rowHeight, onRowsShown } = props;
  const { entries, firsts } = useMemo(() => entriesOf(groups), [groups]);
  const keys = useMemo(
    () =>
      entries.map((entry) => {
        const group = groups[entry.group]?.key ?? '';
        if (entry.kind !== 'row') return `${group}:${entry.kind}`;
        return entry.item === undefined ? `${group}:#${entry.position}` : `${group}:${itemKey(entry.item)}`;
      }),
    [entries, groups, itemKey],
  );
  const indexOfKey = useMemo(() => new Map(keys.map((key, index) => [key, index])), [keys]);
  const listRef = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const focusedKey = useRef<string | undefined>(undefined);
  const pendingFocus = useRef<{ index: number; control: number } | undefined>(undefined);

  const estimateSize = useCallback(
    (index: number) => {
      const kind = entries[index]?.kind;
      return kind === 'head' ? headHeight : kind === 'foot' ? footHeight : rowHeight;
    },
    [entries, rowHeight],
  );

  const virtualizer: Virtualizer<HTMLElement, Element> = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    overscan,
    scrollMargin,
    initialRect: { width: 0, height: fallbackHeight() },
    getItemKey: (index) => keys[index] ?? index,
    observeElementRect: (instance, callback) =>
      observeElementRect(instance, (rect) => callback(rect.height > 0 ? rect : { width: rect.width, height: fallbackHeight() })),
    measureElement: (element, entry, instance) => {
      const size = measureWithObserver(element, entry, instance);
      return size > 0 ? size : estimateSize(instance.indexFromElement(element));
    },
    rangeExtractor: (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const kept = focusedKey.current === undefined ? undefined : indexOfKey.get(focusedKey.current);
      if (kept === undefined || indexes.includes(kept)) return indexes;
      return [...indexes, kept].sort((a, b) => a - b);
    },
  });

  // Whatever stands above the list in the scroll area shifts where its rows
  // begin; it is read again when the list changes, never on a scroll.
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const list = listRef.current;
    if (!scroller || !list) return;
    const margin = Math.round(list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
    if (margin !== scrollMargin) setScrollMargin(margin);
  }, [entries, scrollRef, scrollMargin]);

  // A move to a row that was not drawn yet completes once it is.
  useLayoutEffect(() => {
    const pending = pendingFocus.current;
    if (!pending) return;
    const target = rowElement(listRef.current, pending.index);
    if (!target || target.dataset.loading !== undefined) return;
    pendingFocus.current = undefined;
    focusControl(target, pending.control);
  });

  const items = virtualizer.getVirtualItems();
  let firstShown: number | undefined;
  let lastShown: number | undefined;
  for (const item of items) {
    const entry = entries[item.index];
    if (entry?.kind !== 'row') continue;
    firstShown = Math.min(firstShown ?? entry.ordinal, entry.ordinal);
    lastShown = Math.max(lastShown ?? entry.ordinal, entry.ordinal);
  }
  useEffect(() => {
    if (onRowsShown && firstShown !== undefined && lastShown !== undefined) onRowsShown(firstShown, lastShown);
  }, [onRowsShown, firstShown, lastShown]);
  const byGroup = new Map<number, typeof items>();
  for (const item of items) {
    const entry = entries[item.index];
    if (!entry) continue;
    const list = byGroup.get(entry.group) ?? [];
    list.push(item);
    byGroup.set(entry.group, list);
  }

  const groupStart = (group: number): number =>
    (virtualizer.measurementsCache[firsts[group] ?? 0]?.start ?? scrollMargin) - scrollMargin;

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const index = indexOfTarget(event.target);
    focusedKey.current = index === undefined ? undefined : keys[index];
    // Tab onto a row still loading holds the place; the focus moves into the row once it has loaded.
    if (index !== undefined && (event.target as HTMLElement).dataset.loading !== undefined) pendingFocus.current = { index, control: 0 };
    // A row that takes the focus (by Tab, the arrows or a press) is brought wholly into view.
    if (index !== undefined) virtualizer.scrollToIndex(index, { align: 'auto' });
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) focusedKey.current = undefined;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.key !== 'ArrowDown' && event.key !== 'ArrowUp') || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target as HTMLElement;
    if (target.matches('input[type="text"], input:not([type]), textarea, select')) return;
    const index = indexOfTarget(target);
    if (index === undefined || entries[index]?.kind !== 'row') return;
    const step = event.key === 'ArrowDown' ? 1 : -1;
    let next = index + step;
    while (next >= 0 && next < entries.length && entries[next]?.kind !== 'row') next += step;
    if (next < 0 || next >= entries.length) return;
    event.preventDefault();
    const row = target.closest<HTMLElement>('[data-index]');
    const control = row ? [...row.querySelectorAll(focusable)].indexOf(target) : 0;
    const drawn = rowElement(listRef.current, next);
    // A row still loading has nothing to focus yet: the move completes once it has.
    if (drawn && drawn.dataset.loading === undefined) {
      focusControl(drawn, control);
    } else {
      pendingFocus.current = { index: next, control };
      virtualizer.scrollToIndex(next, { align: 'auto' });
    }
  };

  return (
    <div
      ref={listRef}
      className={props.className}
      style={{ position: 'relative', height: virtualizer.getTotalSize() }}
      onFocus={onFocus}
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    >
      {[...byGroup.entries()].map(([groupIndex, shown]) => {
        const group = groups[groupIndex];
        if (!group || shown.length === 0) return null;
        const top = groupStart(groupIndex);
        const place = (start: number) => ({ transform: `translateY(${start - scrollMargin - top}px)` });
        const foot = shown.find((item) => entries[item.index]?.kind === 'foot');
        return (
          <section key={group.key} className="list-group virtual-group" style={{ top }}>
            {group.title !== undefined && (
              <div className="list-group-head" data-index={firsts[groupIndex]} ref={virtualizer.measureElement}>
                <h2 className="list-group-title">
                  {group.title}
                  {group.count !== undefined && <span className="list-group-count">{group.count}</span>}
                </h2>
              </div>
            )}
            <div role="list" aria-label={group.title ?? props.label}>
              {shown.map((item) => {
                const entry = entries[item.index];
                if (entry?.kind !== 'row') return null;
                return (
                  <div
                    key={item.key}
                    role="listitem"
                    aria-setsize={group.items.length}
                    aria-posinset={entry.position + 1}
                    className="virtual-row"
                    data-index={item.index}
                    data-loading={entry.item === undefined ? '' : undefined}
                    aria-busy={entry.item === undefined ? true : undefined}
                    tabIndex={entry.item === undefined ? 0 : undefined}
                    ref={virtualizer.measureElement}
                    style={entry.item === undefined ? { ...place(item.start), height: rowHeight } : place(item.start)}
                  >
                    {entry.item !== undefined && props.renderItem(entry.item)}
                  </div>
                );
              })}
            </div>
            {foot && (
              <div className="virtual-row" data-index={foot.index} ref={virtualizer.measureElement} style={place(foot.start)}>
                {group.footer}
              </div>
            )}
          </section>
        );
      })}
    </div>
  );
}

function indexOfTarget(target: EventTarget | null): number | undefined {
  if (!(target instanceof Element)) return undefined;
  const row = target.closest<HTMLElement>('[data-index]');
  if (!row) return undefined;
  const index = Number(row.dataset.index);
  return Number.isInteger(index) ? index : undefined;
}

function focusControl(row: HTMLElement, control: number): void {
  const controls = [...row.querySelectorAll<HTMLElement>(focusable)];
  (controls[control] ?? controls[0] ?? row).focus({ preventScroll: true });
}
