// @vitest-environment jsdom
//
// The week view's work for a busy calendar.
//
// Layout: the calendar items of one week and the lanes of each of its days,
// built from 500 repeating series and 5,000 single events (about 2,000 blocks
// in view), against the same calendar a tenth the size (about 200 blocks). A
// ratio near 10 means the work grows with the calendar, no faster.
//
// Drag: the time from one pointer move to the redrawn grid, while a block is
// dragged in a week of 500 blocks; every move lands in a new 15-minute step,
// so every move redraws. Compared with a 16.7 ms frame. React runs its
// production build here, as in the program: every module that reaches React
// is loaded after the switch below.
//
// The ratio lines come from runs of their own after vitest's table (CPU time,
// medians, the two layout sides alternating); bench-ratio.mjs prints them.

import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import type { Area, Event } from '../../data/records';
import type { CalendarItem } from './calendar-items';
import { cpuMs, median } from '../../platform/testing/cpu-time';
import { seededRandom } from '../../platform/testing/seeded-random';

process.env.NODE_ENV = 'production';
const { createElement } = await import('react');
const { flushSync } = await import('react-dom');
const { createRoot } = await import('react-dom/client');
const { expandEvents } = await import('../../time/expand');
const { dateRangeInterval, dayRange, overlaps } = await import('../../time/ranges');
const { event, timed } = await import('../../time/testing');
const { addDays } = await import('../../time/time');
const { calendarItems } = await import('./calendar-items');
const { weekDates } = await import('./calendar-dates');
const { layoutLanes } = await import('./grid-geometry');
const { TimeGrid } = await import('./time-grid');

// The page has no layout here: no element lies under any point.
document.elementsFromPoint = () => [];

const zone = 'Europe/Berlin';
const week = weekDates('2026-06-10');
const weekRange = dateRangeInterval(week[0], week[6], zone);
const days = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'];
const areas: Area[] = ['green', 'blue', 'orange'].map((color, i) => ({
  id: `area-${i}`,
  name: color,
  color,
  sortKey: String(i),
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
}));

const random = seededRandom(7);
const pad = (n: number) => String(n).padStart(2, '0');

/** `series` weekly series on one or two days and `singles` events over four weeks around the shown one. */
function buildCalendar(series: number, singles: number): Event[] {
  const rows: Event[] = [];
  for (let i = 0; i < series; i += 1) {
    const start = addDays('2026-01-05', Math.floor(random() * 7));
    const hour = 7 + Math.floor(random() * 11);
    const byDay = random() < 0.5 ? days[i % 7] : `${days[i % 7]},${days[(i + 3) % 7]}`;
    rows.push(
      event({
        title: `Series ${i}`,
        areaId: areas[i % 3].id,
        timing: timed(`${start} ${pad(hour)}:00`, `${start} ${pad(hour)}:45`, zone),
        recurrence: `FREQ=WEEKLY;BYDAY=${byDay}`,
      }),
    );
  }
  for (let i = 0; i < singles; i += 1) {
    const date = addDays('2026-05-25', Math.floor(random() * 28));
    const hour = 6 + Math.floor(random() * 14);
    const minute = [0, 15, 30, 45][Math.floor(random() * 4)];
    rows.push(
      event({
        title: `Single ${i}`,
        areaId: areas[i % 3].id,
        timing: timed(`${date} ${pad(hour)}:${pad(minute)}`, `${date} ${pad(hour + 1)}:${pad(minute)}`, zone),
      }),
    );
  }
  return rows;
}

const large = buildCalendar(500, 5000);
const small = buildCalendar(50, 500);

/** What the week view computes when its data changes: items, then each day's blocks and lanes. */
function layoutWeek(events: readonly Event[]): { items: CalendarItem[]; lanes: number } {
  const items = calendarItems({
    occurrences: expandEvents({ events, range: weekRange, timeZone: zone }),
    tasks: [],
    areas,
    timeZone: zone,
    includeDueTasks: true,
  });
  let lanes = 0;
  for (const date of week) {
    const day = dayRange(date, zone);
    lanes += layoutLanes(items.filter((item) => !item.isAllDay && overlaps(item, day))).length;
  }
  return { items, lanes };
}

// A sink: the last result stays reachable, as a screen would keep it.
// eslint-disable-next-line @typescript-eslint/no-unused-vars
let kept: unknown;
const options = { time: 2000, warmupTime: 500 };

describe('grid layout', () => {
  bench('2,000 blocks', () => void (kept = layoutWeek(large)), options);
  bench('200 blocks', () => void (kept = layoutWeek(small)), options);
});

/** CPU time per pointer move while one block of a week of about 500 blocks is dragged. */
function dragMoveMs(moves: number): number {
  const events = buildCalendar(100, 800);
  const items = layoutWeek(events).items.filter((item) => !item.isAllDay);
  const shown = items.slice(0, 500);
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  const noop = () => {};
  flushSync(() =>
    root.render(
      createElement(TimeGrid, {
        dates: week,
        items: shown,
        timeZone: zone,
        now: weekRange.start,
        onOpen: noop,
        onCreate: noop,
        onChange: async () => true,
        onToggleTask: noop,
      }),
    ),
  );
  const block = container.querySelector('.grid-block') as HTMLElement;
  flushSync(() => {
    block.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerId: 1, clientX: 0, clientY: 0 }));
  });
  const startTop = block.style.top;
  const times: number[] = [];
  let redraws = 0;
  for (let i = 1; i <= moves; i += 1) {
    // Up and down in 15-minute steps (14 px), never back to the start.
    const y = 14 * (1 + (i % 8));
    times.push(
      cpuMs(() =>
        flushSync(() => {
          window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 0, clientY: y }));
        }),
      ),
    );
    const dragged = container.querySelector('.grid-block-dragging') as HTMLElement | null;
    if (dragged && dragged.style.top !== startTop) redraws += 1;
  }
  // Every move must have drawn the block somewhere new, or the time means nothing.
  if (redraws !== moves) throw new Error(`only ${redraws} of ${moves} moves redrew the dragged block`);
  flushSync(() => {
    window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, clientX: 0, clientY: 0 }));
  });
  root.unmount();
  container.remove();
  return median(times);
}

afterAll(() => {
  // A sample of the small side lays its week out ten times, so both sides
  // make about as much garbage per sample and the collector's time (counted
  // in CPU time, also on its helper threads) falls on each side alike.
  const smallRepeats = 10;
  const layoutSmall = () => {
    for (let i = 0; i < smallRepeats; i += 1) kept = layoutWeek(small);
  };
  const largeMs: number[] = [];
  const smallMs: number[] = [];
  for (let round = 0; round < 15; round += 1) {
    if (round % 2 === 0) {
      largeMs.push(cpuMs(() => layoutWeek(large)));
      smallMs.push(cpuMs(layoutSmall) / smallRepeats);
    } else {
      smallMs.push(cpuMs(layoutSmall) / smallRepeats);
      largeMs.push(cpuMs(() => layoutWeek(large)));
    }
  }
  const blocks = (events: readonly Event[]) => layoutWeek(events).items.length;
  dragMoveMs(20); // warm-up
  const result = {
    largeBlocks: blocks(large),
    smallBlocks: blocks(small),
    largeMs: median(largeMs),
    smallMs: median(smallMs),
    dragMoveMs: dragMoveMs(200),
  };
  writeFileSync(path.join(tmpdir(), 'quillory-grid-bench.json'), JSON.stringify(result));
}, 600_000);
