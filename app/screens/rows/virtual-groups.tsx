// Long lists drawn as a window over their rows: only the rows in and near the
// visible part of the page's scroll area are in the document, whatever the
// list's length. The rows keep their place for assistive technology (each
// group is a list, each row says its position and the group's size), the
// row holding the focus stays in the document while it is scrolled away.
//
// The list is one stop of Tab: the row last visited (else the first) takes
// the focus, the controls inside rows are reached with the pointer or through
// the row's keys. On a row, Up and Down (or k and j) go to the row before and
// after, bringing rows in as they go, Home and End to the first and the last;
// Enter opens the row (its open control, else its first control other than a
// tick box) and Space ticks it. When the focused row leaves the list (a ticked
// task moving to another group, a row deleted elsewhere), the row that took
// its place takes the focus, so it never drops to the page.
//
// Without layout (a page that is not shown yet, or a test's document) the
// window is one screen tall and each row counts at its estimated height.
//
// A list that loads only the rows near the window leaves the others out of
// its groups' items (holes in the array, or undefined): they are drawn as
// empty rows of the estimated height, and `onRowsShown` says which rows the
// window holds so that the list can load them. Such a row takes the focus in
// its turn, like any other, and keeps it once it has loaded.

import {
  Virtualizer,
  elementScroll,
  measureElement as measureWithObserver,
  observeElementOffset,
  observeElementRect,
  type Range,
  type VirtualizerOptions,
} from '@tanstack/react-virtual';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { isImeComposing, isTextEntry, shortcutLetter } from '../../ui/keyboard';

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
/** The window is drawn in whole blocks of this many entries, so that scrolling redraws it once a block. */
const drawBlock = 16;
const focusable = 'button, a[href], input, select, textarea, [tabindex]';
/** Marks the control that Enter on a row presses; without it, the row's first control other than a tick box. */
export const rowOpenAttribute = 'data-row-open';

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

/** The row at `index`, or the first row after it, or else the last row. */
function nearestRow(rows: readonly number[], index: number): number | undefined {
  return rows.find((row) => row >= index) ?? rows.at(-1);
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
  // Only a row that holds the focus or the list's stop of Tab is looked up by
  // its key, once or twice a drawing: a search of the keys then costs less
  // than a map of every entry made again at each change of a long list.
  const indexOfKey = useMemo(
    () => ({
      get: (key: string): number | undefined => {
        const index = keys.indexOf(key);
        return index < 0 ? undefined : index;
      },
    }),
    [keys],
  );
  const listRef = useRef<HTMLDivElement>(null);
  // Where the list begins in the scroll area, once read.
  const [readMargin, setScrollMargin] = useState<number | undefined>(undefined);
  const scrollMargin = readMargin ?? 0;
  // A list drawn into a scroll area already on the page draws no row until it
  // has read where it begins there: drawn as though at the top, a list lower
  // on the page would draw a screen of rows only to take them away again in
  // the same frame. A list drawn with its scroll area starts at the top.
  const isPlaced = readMargin !== undefined || scrollRef.current === null;
  const focusedKey = useRef<string | undefined>(undefined);
  const focusedElement = useRef<HTMLElement | null>(null);
  const pendingFocus = useRef<number | undefined>(undefined);
  // Rows drawn only because they hold the focus or the stop of Tab while
  // outside the window: they are no part of the rows shown.
  const keptOutside = useRef<ReadonlySet<number>>(new Set());
  // Set while the focus goes back to a row drawn anew in its place, which
  // must not pull the list back to it.
  const restoringFocus = useRef(false);
  // The list's stop of Tab: the row last visited, by its key; where that row
  // has left the list, the row now at its place.
  const [activeKey, setActiveKey] = useState<string | undefined>(undefined);
  const activeIndexSeen = useRef(0);
  const rowIndexes = useMemo(() => entries.flatMap((entry, index) => (entry.kind === 'row' ? [index] : [])), [entries]);
  const activeByKey = activeKey === undefined ? undefined : indexOfKey.get(activeKey);
  const activeIndex =
    activeByKey !== undefined && entries[activeByKey]?.kind === 'row' ? activeByKey : nearestRow(rowIndexes, activeIndexSeen.current);
  if (activeIndex !== undefined) activeIndexSeen.current = activeIndex;

  const estimateSize = useCallback(
    (index: number) => {
      const kind = entries[index]?.kind;
      return kind === 'head' ? headHeight : kind === 'foot' ? footHeight : rowHeight;
    },
    [entries, rowHeight],
  );

  // A new function would make the virtualiser place every entry of the list again.
  const getItemKey = useCallback((index: number) => keys[index] ?? index, [keys]);

  // The virtualiser itself, for where the list stands in the scroll area (the same one at every drawing).
  const placed = useRef<Virtualizer<HTMLElement, Element> | undefined>(undefined);
  // Until the scroll area first moves, the list draws the rows in sight and
  // no more: a page opens with what it shows, and the rows around them come
  // with the first scroll, which draws whole blocks from then on.
  const hasScrolled = useRef(false);
  const virtualizer = useDrawnWindow({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    overscan: 0,
    scrollMargin,
    initialRect: { width: 0, height: fallbackHeight() },
    getItemKey,
    observeElementRect: (instance, callback) =>
      observeElementRect(instance, (rect) => callback(rect.height > 0 ? rect : { width: rect.width, height: fallbackHeight() })),
    measureElement: (element, entry, instance) => {
      const index = instance.indexFromElement(element);
      // A row just drawn keeps the height it counts at until the observer
      // reports it after the next layout: reading it now would lay out the
      // page in the middle of drawing the list, once for every block scrolled.
      if (!entry) return instance.measurementsCache[index]?.size ?? estimateSize(index);
      const size = measureWithObserver(element, entry, instance);
      return size > 0 ? size : estimateSize(index);
    },
    rangeExtractor: (range: Range) => {
      if (!isPlaced) return [];
      const instance = placed.current;
      if (instance && (instance.isScrolling || (instance.scrollOffset ?? 0) > 0)) hasScrolled.current = true;
      const indexes = isOutOfSight(instance, range) ? [range.startIndex] : hasScrolled.current ? blockRange(range) : inSight(range);
      // The focused row and the list's stop of Tab are always in the document.
      const focused = focusedKey.current === undefined ? undefined : indexOfKey.get(focusedKey.current);
      const kept = [focused, activeIndex].filter((index): index is number => index !== undefined && !indexes.includes(index));
      keptOutside.current = new Set(kept);
      return kept.length === 0 ? indexes : [...new Set([...indexes, ...kept])].sort((a, b) => a - b);
    },
  });
  placed.current = virtualizer;

  // Whatever stands above the list in the scroll area shifts where its rows
  // begin; it is read again when the list changes, never on a scroll. Before
  // the first drawing and when the number of entries changes it is read at
  // once; when only their rows changed (rows loaded into a long list), after
  // the frame is drawn, where the read finds the page already laid out.
  const readScrollMargin = useCallback(() => {
    const scroller = scrollRef.current;
    const list = listRef.current;
    if (!scroller || !list) {
      setScrollMargin((current) => current ?? 0);
      return;
    }
    const margin = Math.round(list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop);
    setScrollMargin((current) => (current === margin ? current : margin));
  }, [scrollRef]);
  useLayoutEffect(readScrollMargin, [entries.length, readScrollMargin]);
  useEffect(readScrollMargin, [entries, readScrollMargin]);

  // A move to a row that was not drawn yet completes once it is.
  useLayoutEffect(() => {
    const pending = pendingFocus.current;
    if (pending === undefined) return;
    const target = rowElement(listRef.current, pending);
    if (!target) return;
    pendingFocus.current = undefined;
    target.focus({ preventScroll: true });
  });

  // The controls inside rows are no stops of Tab of their own.
  useLayoutEffect(() => {
    for (const control of listRef.current?.querySelectorAll<HTMLElement>(`[role="listitem"][data-index] :is(${focusable})`) ?? []) {
      if (control.tabIndex !== -1) control.tabIndex = -1;
    }
  });

  // The focused row left the page with the list's change: the row now at its
  // place (or the same row drawn anew) takes the focus.
  useLayoutEffect(() => {
    const lost = focusedElement.current;
    if (!lost || lost.isConnected) return;
    focusedElement.current = null;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const again = focusedKey.current === undefined ? undefined : indexOfKey.get(focusedKey.current);
    const next = again !== undefined && entries[again]?.kind === 'row' ? again : nearestRow(rowIndexes, activeIndexSeen.current);
    focusedKey.current = undefined;
    if (next === undefined) return;
    restoringFocus.current = true;
    try {
      moveTo(next);
    } finally {
      restoringFocus.current = false;
    }
  });

  function moveTo(index: number): void {
    const drawn = rowElement(listRef.current, index);
    if (drawn) {
      drawn.focus({ preventScroll: true });
    } else {
      pendingFocus.current = index;
      activeIndexSeen.current = index;
      setActiveKey(keys[index]);
      virtualizer.scrollToIndex(index, { align: 'auto' });
    }
  }

  const items = virtualizer.getVirtualItems();
  let firstShown: number | undefined;
  let lastShown: number | undefined;
  for (const item of items) {
    const entry = entries[item.index];
    if (entry?.kind !== 'row' || keptOutside.current.has(item.index)) continue;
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

  const groupStart = (group: number): number => (virtualizer.measurementsCache[firsts[group] ?? 0]?.start ?? scrollMargin) - scrollMargin;

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const index = indexOfTarget(event.target);
    focusedKey.current = index === undefined ? undefined : keys[index];
    focusedElement.current = index === undefined ? null : (event.target as HTMLElement);
    if (index === undefined) return;
    if (entries[index]?.kind === 'row') {
      activeIndexSeen.current = index;
      setActiveKey(keys[index]);
    }
    // A row that takes the focus (by Tab, the arrows or a press) is brought
    // wholly into view; one that takes it back after being drawn anew (a row
    // kept out of view that loaded or unloaded) stays where it is.
    if (!restoringFocus.current) virtualizer.scrollToIndex(index, { align: 'auto' });
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    // Focus that goes nowhere (a row taken off the page) is looked after above.
    const next = event.relatedTarget as Node | null;
    if (next !== null && !event.currentTarget.contains(next)) {
      focusedKey.current = undefined;
      focusedElement.current = null;
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented || isImeComposing(event)) return;
    const target = event.target as HTMLElement;
    if (isTextEntry(target)) return;
    const index = indexOfTarget(target);
    if (index === undefined || entries[index]?.kind !== 'row') return;
    const row = target.closest<HTMLElement>('[data-index]');
    if (!row) return;
    const letter = event.shiftKey ? '' : shortcutLetter(event);
    const at = rowIndexes.indexOf(index);
    let next: number | undefined;
    if (event.key === 'ArrowDown' || letter === 'j') next = rowIndexes[at + 1];
    else if (event.key === 'ArrowUp' || letter === 'k') next = rowIndexes[at - 1];
    else if (event.key === 'Home') next = rowIndexes[0];
    else if (event.key === 'End') next = rowIndexes.at(-1);
    else if (target === row && event.key === 'Enter') {
      event.preventDefault();
      openControl(row)?.click();
      return;
    } else if (target === row && event.key === ' ') {
      event.preventDefault();
      row.querySelector<HTMLElement>('[role="checkbox"]')?.click();
      return;
    } else return;
    event.preventDefault();
    if (next !== undefined && next !== index) moveTo(next);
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
                    tabIndex={item.index === activeIndex ? 0 : -1}
                    aria-setsize={group.items.length}
                    aria-posinset={entry.position + 1}
                    className="virtual-row"
                    data-index={item.index}
                    data-loading={entry.item === undefined ? '' : undefined}
                    aria-busy={entry.item === undefined ? true : undefined}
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

/**
 * The entries drawn for the visible `range`: at least `overscan` on either
 * side, widened to whole blocks, so that the drawn entries change once every
 * block scrolled rather than with every row.
 */
function blockRange(range: Range): number[] {
  if (range.count === 0) return [];
  const first = Math.max(0, Math.floor((range.startIndex - overscan) / drawBlock) * drawBlock);
  const last = Math.min(range.count - 1, (Math.floor((range.endIndex + overscan) / drawBlock) + 1) * drawBlock - 1);
  const indexes: number[] = [];
  for (let index = first; index <= last; index++) indexes.push(index);
  return indexes;
}

/** The entries of the visible `range` alone. */
function inSight(range: Range): number[] {
  const indexes: number[] = [];
  for (let index = range.startIndex; index <= range.endIndex; index++) indexes.push(index);
  return indexes;
}

/**
 * Whether the one entry `range` holds lies wholly above or below the part of
 * the scroll area in sight: so does the whole list (one of several lists of a
 * page, out of sight). Only that entry is drawn then, not a block around it;
 * the block comes once the range holds a second entry, which the list
 * scrolling into sight brings.
 */
function isOutOfSight(instance: Virtualizer<HTMLElement, Element> | undefined, range: Range): boolean {
  if (instance === undefined || range.startIndex !== range.endIndex) return false;
  const entry = instance.measurementsCache[range.startIndex];
  const top = instance.scrollOffset;
  const height = instance.scrollRect?.height;
  if (entry === undefined || top === null || !height) return false;
  return entry.start >= top + height || entry.end <= top;
}

/** What a drawing of the list depends on: the entries drawn, where, and the list's height. */
function drawnKey(instance: Virtualizer<HTMLElement, Element>): string {
  let key = `${instance.getTotalSize()}`;
  for (const item of instance.getVirtualItems()) key += `|${item.index}:${item.start}`;
  return key;
}

/**
 * The virtualiser, drawn again only when what it draws changes: which
 * entries, where, and the list's height. A scroll that stays within the
 * drawn block costs no render at all, and none is forced synchronously from
 * the scroll event. Where the browser reports the end of a scroll, no timer
 * runs per scroll event either.
 */
function useDrawnWindow(
  options: Omit<VirtualizerOptions<HTMLElement, Element>, 'observeElementOffset' | 'scrollToFn' | 'onChange'>,
): Virtualizer<HTMLElement, Element> {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const drawn = useRef('');
  const resolved: VirtualizerOptions<HTMLElement, Element> = {
    observeElementOffset,
    scrollToFn: elementScroll,
    useScrollendEvent: true,
    ...options,
    onChange: (instance) => {
      if (drawnKey(instance) !== drawn.current) redraw();
    },
  };
  const [instance] = useState(() => new Virtualizer(resolved));
  instance.setOptions(resolved);
  drawn.current = drawnKey(instance);
  useLayoutEffect(() => instance._didMount(), [instance]);
  useLayoutEffect(() => instance._willUpdate());
  // A scroll area drawn in the same pass as the list has no element yet in
  // the list's layout effects: the list starts following it once it has.
  useEffect(() => instance._willUpdate(), [instance]);
  return instance;
}

function indexOfTarget(target: EventTarget | null): number | undefined {
  if (!(target instanceof Element)) return undefined;
  const row = target.closest<HTMLElement>('[data-index]');
  if (!row) return undefined;
  const index = Number(row.dataset.index);
  return Number.isInteger(index) ? index : undefined;
}

function openControl(row: HTMLElement): HTMLElement | undefined {
  const marked = row.querySelector<HTMLElement>(`[${rowOpenAttribute}]`);
  if (marked) return marked;
  return [...row.querySelectorAll<HTMLElement>(focusable)].find((control) => control.getAttribute('role') !== 'checkbox');
}
