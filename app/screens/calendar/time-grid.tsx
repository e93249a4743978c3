// The timetable of one or more days: a head row with the days, a row of
// all-day items when there are any, and 24 hours in which timed events and
// task blocks are drawn, overlapping ones side by side in lanes.
//
// A block is moved (also to another day) or stretched at its bottom edge; a
// drag over empty space draws a new event; a click opens an item. Each day
// column is a drop target (`data-drop-date`) for blocks and for tasks dragged
// from a list. Only the columns whose blocks change are drawn again during a
// drag, so a move costs one day's lanes, not the week's.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import type { Task } from '../../data/records';
import { dayRange, overlaps } from '../../time/ranges';
import { msPerMinute, timeInZone, todayInZone } from '../../time/time';
import { dayStartIn } from '../../time/wall-clock';
import { Checkbox } from '../../ui/checkbox';
import { classNames } from '../../ui/class-names';
import { dayOfMonth, formatTimeRange, hourLabel, weekdayShort } from '../format/dates';
import type { CalendarItem } from './calendar-items';
import {
  blockBox,
  draftSpan,
  hourHeightPx,
  initialScrollHour,
  isOnResizeEdge,
  layoutLanes,
  minutesToPx,
  nowLineTop,
  pointerMinute,
  type Range,
} from './grid-geometry';
import { dropDateAttribute, useBlockDrag, type BlockDragMode } from './use-block-drag';

export interface TimeGridProps {
  readonly dates: readonly string[];
  readonly items: readonly CalendarItem[];
  readonly timeZone: string;
  readonly now: number;
  readonly onOpen: (item: CalendarItem) => void;
  readonly onCreate: (range: Range) => void;
  readonly onChange: (item: CalendarItem, range: Range) => Promise<boolean>;
  readonly onToggleTask: (task: Task) => void;
}

interface Draft {
  readonly date: string;
  readonly anchor: number;
  readonly current: number;
}

/** A timed block as one column shows it: the item and the range it has now. */
interface ShownBlock {
  readonly item: CalendarItem;
  readonly range: Range;
  readonly isDragging: boolean;
}

const hours = Array.from({ length: 24 }, (_, hour) => hour);

function itemColor(item: CalendarItem): CSSProperties {
  return { '--item-color': item.color } as CSSProperties;
}

/** How far an hour's label reaches above its hour's line. */
const hourLabelRoomPx = 8;

export function TimeGrid(props: TimeGridProps): ReactNode {
  const { dates, items, timeZone, now } = props;
  const today = todayInZone(now, timeZone);

  const dayStartOf = useCallback((date: string) => dayStartIn(date, timeZone), [timeZone]);
  const handlers = useRef(props);
  handlers.current = props;
  const onOpen = useCallback((item: CalendarItem) => handlers.current.onOpen(item), []);
  const onChange = useCallback((item: CalendarItem, range: Range) => handlers.current.onChange(item, range), []);
  const onToggleTask = useCallback((task: Task) => handlers.current.onToggleTask(task), []);

  const { overrides, begin, reset } = useBlockDrag({ dayStartOf, items, onOpen, onChange });
  // A new item list holds the saved versions of finished changes.
  useEffect(() => reset(), [items, reset]);

  // New events drawn over empty space.
  const [draft, setDraft] = useState<Draft | undefined>(undefined);
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const onColumnPointerDown = useCallback((event: ReactPointerEvent<HTMLDivElement>, date: string) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const minute = pointerMinute(event.clientY - event.currentTarget.getBoundingClientRect().top);
    setDraft({ date, anchor: minute, current: minute });
  }, []);
  const onColumnPointerMove = useCallback((event: ReactPointerEvent<HTMLDivElement>) => {
    const current = draftRef.current;
    if (!current) return;
    const minute = pointerMinute(event.clientY - event.currentTarget.getBoundingClientRect().top);
    if (minute !== current.current) setDraft({ ...current, current: minute });
  }, []);
  const onColumnPointerUp = useCallback(
    (event: ReactPointerEvent<HTMLDivElement>) => {
      const current = draftRef.current;
      if (!current) return;
      setDraft(undefined);
      const minute = pointerMinute(event.clientY - event.currentTarget.getBoundingClientRect().top);
      const span = draftSpan(current.anchor, minute);
      if (!span) return;
      const dayStart = dayStartOf(current.date);
      handlers.current.onCreate({ start: dayStart + span.low * msPerMinute, end: dayStart + span.high * msPerMinute });
    },
    [dayStartOf],
  );
  const onColumnPointerCancel = useCallback(() => setDraft(undefined), []);

  // Initial scroll: when shown and whenever the first date or the number of days changes.
  const scrollRef = useRef<HTMLDivElement>(null);
  const showsToday = dates.includes(today);
  const nowRef = useRef({ now, showsToday, timeZone });
  nowRef.current = { now, showsToday, timeZone };
  const firstDate = dates[0];
  const dayCount = dates.length;
  useLayoutEffect(() => {
    const { now: at, showsToday: withToday, timeZone: zone } = nowRef.current;
    const hour = initialScrollHour(withToday, Number(timeInZone(at, zone).slice(0, 2)));
    // The first hour's label stands half above its line: it is shown whole.
    if (scrollRef.current) scrollRef.current.scrollTop = Math.max(0, hour * hourHeightPx - hourLabelRoomPx);
  }, [firstDate, dayCount]);

  const allDay = useMemo(() => items.filter((item) => item.isAllDay), [items]);
  const timed = useMemo(() => items.filter((item) => !item.isAllDay), [items]);
  const days = useMemo(() => dates.map((date) => ({ date, range: dayRange(date, timeZone) })), [dates, timeZone]);
  // Each day's blocks at the items' own ranges; a drag only patches the days its block touches.
  const blocksByDay = useMemo(
    () =>
      days.map(({ range }) =>
        timed.filter((item) => overlaps(item, range)).map((item): ShownBlock => ({ item, range: item, isDragging: false })),
      ),
    [days, timed],
  );
  const columnStyle = { gridTemplateColumns: `repeat(${dates.length}, minmax(0, 1fr))` };

  return (
    <div className="time-grid">
      <div className="time-grid-head">
        <div className="time-grid-gutter" />
        <div className="time-grid-row" style={columnStyle}>
          {dates.map((date) => (
            <div key={date} className="time-grid-day">
              <span className="time-grid-weekday">{weekdayShort(date)}</span>
              <span className={classNames('time-grid-date', date === today && 'time-grid-today')}>{dayOfMonth(date)}</span>
            </div>
          ))}
        </div>
      </div>
      {allDay.length > 0 && (
        <div className="time-grid-allday">
          <div className="time-grid-gutter" />
          <div className="time-grid-row" style={columnStyle}>
            {days.map(({ date, range }) => (
              <div key={date} className="time-grid-allday-cell">
                {allDay
                  .filter((item) => overlaps(item, range))
                  .map((item) => (
                    <AllDayChip key={item.key} item={item} onOpen={onOpen} onToggleTask={onToggleTask} />
                  ))}
              </div>
            ))}
          </div>
        </div>
      )}
      {/* Focusable so that the hours scroll by keyboard even on a day with nothing to tab to. */}
      <div className="time-grid-scroll" ref={scrollRef} tabIndex={0} role="region" aria-label="Hours">
        <div className="time-grid-body">
          <div className="time-grid-gutter">
            {hours.map((hour) => (
              <div key={hour} className="time-grid-hour">
                {hourLabel(hour)}
              </div>
            ))}
          </div>
          <div className="time-grid-row" style={columnStyle}>
            <HourLines />
            {days.map(({ date, range }, index) => (
              <DayColumn
                key={date}
                date={date}
                day={range}
                blocks={withOverrides(blocksByDay[index], timed, overrides, range)}
                draft={draft?.date === date ? draft : undefined}
                nowTop={date === today ? nowLineTop(now, range.start) : undefined}
                timeZone={timeZone}
                onBegin={begin}
                onOpen={onOpen}
                onToggleTask={onToggleTask}
                onPointerDown={onColumnPointerDown}
                onPointerMove={onColumnPointerMove}
                onPointerUp={onColumnPointerUp}
                onPointerCancel={onColumnPointerCancel}
              />
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

/**
 * The hour lines across the day columns, under them: plain 1 px lines. Drawn
 * as each column's repeated gradient, they cost the desktop window's first
 * frame a drawing of the gradient's tile on the page's own thread and a few
 * more drawing programs to build (with a software GL driver, about 15 ms of
 * that thread's time at start); the pixels are the same.
 */
const HourLines = memo(function HourLines(): ReactNode {
  return (
    <div className="time-grid-lines" aria-hidden="true">
      {hours.map((hour) => (
        <div key={hour} />
      ))}
    </div>
  );
});

/** A day's blocks with the ranges that gestures in progress give them. */
function withOverrides(
  own: readonly ShownBlock[],
  timed: readonly CalendarItem[],
  overrides: ReadonlyMap<string, Range>,
  day: Range,
): readonly ShownBlock[] {
  if (overrides.size === 0) return own;
  const blocks: ShownBlock[] = [];
  for (const block of own) if (!overrides.has(block.item.key)) blocks.push(block);
  for (const item of timed) {
    const range = overrides.get(item.key);
    if (range && overlaps(range, day)) blocks.push({ item, range, isDragging: true });
  }
  return blocks;
}

interface DayColumnProps {
  readonly date: string;
  readonly day: Range;
  readonly blocks: readonly ShownBlock[];
  readonly draft: Draft | undefined;
  readonly nowTop: number | undefined;
  readonly timeZone: string;
  readonly onBegin: (event: ReactPointerEvent, item: CalendarItem, mode: BlockDragMode, columnDate: string) => void;
  readonly onOpen: (item: CalendarItem) => void;
  readonly onToggleTask: (task: Task) => void;
  readonly onPointerDown: (event: ReactPointerEvent<HTMLDivElement>, date: string) => void;
  readonly onPointerMove: (event: ReactPointerEvent<HTMLDivElement>) => void;
  readonly onPointerUp: (event: ReactPointerEvent<HTMLDivElement>) => void;
  readonly onPointerCancel: () => void;
}

function sameBlocks(a: readonly ShownBlock[], b: readonly ShownBlock[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((block, i) => {
    const other = b[i];
    return (
      block.item === other.item &&
      block.isDragging === other.isDragging &&
      block.range.start === other.range.start &&
      block.range.end === other.range.end
    );
  });
}

const DayColumn = memo(
  function DayColumn(props: DayColumnProps): ReactNode {
    const { date, day, blocks, draft } = props;
    const lanes = useMemo(() => {
      const byKey = new Map<string, { column: number; columns: number }>();
      for (const lane of layoutLanes(blocks.map((block) => ({ key: block.item.key, start: block.range.start, end: block.range.end })))) {
        byKey.set(lane.key, lane);
      }
      return byKey;
    }, [blocks]);
    const span = draft ? { low: Math.min(draft.anchor, draft.current), high: Math.max(draft.anchor, draft.current) } : undefined;
    return (
      <div
        className="time-grid-column"
        {...{ [dropDateAttribute]: date }}
        onPointerDown={(event) => props.onPointerDown(event, date)}
        onPointerMove={props.onPointerMove}
        onPointerUp={props.onPointerUp}
        onPointerCancel={props.onPointerCancel}
      >
        {blocks.map((block) => (
          <GridBlock
            key={block.item.key}
            block={block}
            date={date}
            day={day}
            lane={lanes.get(block.item.key) ?? { column: 0, columns: 1 }}
            timeZone={props.timeZone}
            onBegin={props.onBegin}
            onOpen={props.onOpen}
            onToggleTask={props.onToggleTask}
          />
        ))}
        {span && <div className="grid-draft" style={{ top: minutesToPx(span.low), height: minutesToPx(span.high - span.low) }} />}
        {props.nowTop !== undefined && <div className="grid-now" style={{ top: props.nowTop }} />}
      </div>
    );
  },
  (a, b) =>
    a.date === b.date &&
    a.day.start === b.day.start &&
    a.draft === b.draft &&
    a.nowTop === b.nowTop &&
    a.timeZone === b.timeZone &&
    a.onBegin === b.onBegin &&
    a.onOpen === b.onOpen &&
    a.onToggleTask === b.onToggleTask &&
    a.onPointerDown === b.onPointerDown &&
    a.onPointerMove === b.onPointerMove &&
    a.onPointerUp === b.onPointerUp &&
    a.onPointerCancel === b.onPointerCancel &&
    sameBlocks(a.blocks, b.blocks),
);

interface GridBlockProps {
  readonly block: ShownBlock;
  readonly date: string;
  readonly day: Range;
  readonly lane: { readonly column: number; readonly columns: number };
  readonly timeZone: string;
  readonly onBegin: DayColumnProps['onBegin'];
  readonly onOpen: (item: CalendarItem) => void;
  readonly onToggleTask: (task: Task) => void;
}

// Blocks are compared by what they show, so a drag redraws only the blocks
// whose range or lane it changed.
function sameGridBlock(a: GridBlockProps, b: GridBlockProps): boolean {
  return (
    a.block.item === b.block.item &&
    a.block.isDragging === b.block.isDragging &&
    a.block.range.start === b.block.range.start &&
    a.block.range.end === b.block.range.end &&
    a.lane.column === b.lane.column &&
    a.lane.columns === b.lane.columns &&
    a.date === b.date &&
    a.day.start === b.day.start &&
    a.day.end === b.day.end &&
    a.timeZone === b.timeZone &&
    a.onBegin === b.onBegin &&
    a.onOpen === b.onOpen &&
    a.onToggleTask === b.onToggleTask
  );
}

const GridBlock = memo(function GridBlock(props: GridBlockProps): ReactNode {
  const { block, date, lane } = props;
  const { item, range } = block;
  const box = blockBox(range, props.day);
  const timeText = blockTimeText(range, props.timeZone);
  const task = item.task;
  return (
    <div
      className={classNames(
        'grid-block',
        `grid-block-${item.kind}`,
        item.isRecurring && 'grid-block-recurring',
        item.isDone && 'grid-block-done',
        block.isDragging && 'grid-block-dragging',
      )}
      style={{ ...itemColor(item), '--lane': lane.column, '--lanes': lane.columns, top: box.top, height: box.height } as CSSProperties}
      tabIndex={0}
      aria-label={`${item.title}, ${timeText}`}
      onPointerDown={(event) => {
        const edge = event.currentTarget.getBoundingClientRect();
        props.onBegin(event, item, isOnResizeEdge(event.clientY, edge) ? 'resize' : 'move', date);
      }}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        props.onOpen(item);
      }}
    >
      <div className="grid-block-head">
        {task && (
          // The tick box takes its own press: ticking never opens, selects or drags the block.
          <span className="grid-block-check" onPointerDown={(event) => event.stopPropagation()}>
            <Checkbox checked={item.isDone} label={`Complete ${item.title}`} onChange={() => props.onToggleTask(task)} />
          </span>
        )}
        <span className="grid-block-title">{item.title}</span>
      </div>
      {box.showsTime && <div className="grid-block-time">{timeText}</div>}
    </div>
  );
}, sameGridBlock);

// The time lines of blocks, kept: a drag shows the same few ranges over and over.
const timeTexts = new Map<string, string>();

function blockTimeText(range: Range, timeZone: string): string {
  const key = `${timeZone} ${range.start} ${range.end}`;
  let text = timeTexts.get(key);
  if (text === undefined) {
    text = formatTimeRange(range.start, range.end, timeZone);
    if (timeTexts.size >= 5000) timeTexts.clear();
    timeTexts.set(key, text);
  }
  return text;
}

function AllDayChip(props: { item: CalendarItem; onOpen: (item: CalendarItem) => void; onToggleTask: (task: Task) => void }): ReactNode {
  const { item } = props;
  const task = item.task;
  // A task's chip takes its colour from the line it sits in.
  const chip = (
    <button
      type="button"
      className={classNames('grid-chip', `grid-chip-${item.kind}`, item.isDone && 'grid-chip-done')}
      style={task ? undefined : itemColor(item)}
      onClick={() => props.onOpen(item)}
    >
      <span className="grid-chip-title">{item.title}</span>
    </button>
  );
  if (!task) return chip;
  // The tick box sits beside the chip's button, never inside it.
  return (
    <div className="grid-chip-line" style={itemColor(item)}>
      <Checkbox checked={item.isDone} label={`Complete ${item.title}`} onChange={() => props.onToggleTask(task)} />
      {chip}
    </div>
  );
}
