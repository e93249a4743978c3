import { describe, expect, it } from 'vitest';
import {
  blockBox,
  dragDeltaMinutes,
  draftSpan,
  initialScrollHour,
  isOnResizeEdge,
  layoutLanes,
  minutesToPx,
  movedRange,
  nowLineTop,
  passedDragThreshold,
  pointerMinute,
  pxToMinutes,
  resizedRange,
  snapToGrid,
} from './grid-geometry';

const m = 60_000;
const h = 60 * m;
/** An instant at a clock time of an arbitrary UTC day. */
const t = (hhmm: string): number => {
  const [hh, mm] = hhmm.split(':').map(Number);
  return Date.UTC(2026, 2, 11) + hh * h + mm * m;
};
const day = { start: t('00:00'), end: t('00:00') + 24 * h };

describe('scale and snapping', () => {
  it.each([
    // minutes, pixels
    [0, 0],
    [15, 14],
    [60, 56],
    [90, 84],
    [1440, 1344],
  ])('%d minutes are %d px and back', (minutes, px) => {
    expect(minutesToPx(minutes)).toBeCloseTo(px, 9);
    expect(pxToMinutes(px)).toBeCloseTo(minutes, 9);
  });

  it.each([
    [0, 0],
    [7, 0],
    [7.5, 15],
    [22.4, 15],
    [22.5, 30],
    [-7.4, 0],
    [-7.5, 0],
    [-7.6, -15],
    [128.6, 135],
  ])('snapToGrid(%d) = %d', (minutes, snapped) => {
    expect(snapToGrid(minutes)).toBe(snapped);
  });

  it.each([
    // offset px, minute of the day
    [0, 0],
    [120, 135], // 128.6 minutes
    [-30, 0],
    [1344, 1440],
    [2000, 1440],
    [(9 * 60 + 5) * (56 / 60), 540], // 09:05 snaps to 09:00
    [(9 * 60 + 50) * (56 / 60), 585], // 09:50 snaps to 09:45
  ])('pointerMinute(%d px) = %d', (px, minute) => {
    expect(pointerMinute(px)).toBe(minute);
  });
});

describe('layoutLanes', () => {
  const lanes = (items: [string, string, string][]) =>
    Object.fromEntries(
      layoutLanes(items.map(([key, s, e]) => ({ key, start: t(s), end: t(e) }))).map((l) => [l.key, [l.column, l.columns]]),
    );

  it.each<[string, [string, string, string][], Record<string, [number, number]>]>([
    [
      'overlapping pair shares two lanes',
      [
        ['a', '09:00', '10:00'],
        ['b', '09:30', '10:30'],
      ],
      { a: [0, 2], b: [1, 2] },
    ],
    [
      'touching items each take the full width',
      [
        ['a', '09:00', '10:00'],
        ['b', '10:00', '11:00'],
      ],
      { a: [0, 1], b: [0, 1] },
    ],
    [
      'a lane frees up when its item ends',
      [
        ['C', '10:00', '11:00'],
        ['B', '09:00', '10:00'],
        ['A', '09:00', '12:00'],
      ],
      { A: [0, 2], B: [1, 2], C: [1, 2] },
    ],
    [
      'separate clusters keep their own lane counts',
      [
        ['a', '08:00', '09:00'],
        ['b', '08:30', '09:30'],
        ['c', '08:45', '09:15'],
        ['d', '13:00', '14:00'],
      ],
      { a: [0, 3], b: [1, 3], c: [2, 3], d: [0, 1] },
    ],
    [
      'a long item keeps later items in its cluster',
      [
        ['long', '08:00', '18:00'],
        ['x', '09:00', '10:00'],
        ['y', '12:00', '13:00'],
      ],
      { long: [0, 2], x: [1, 2], y: [1, 2] },
    ],
    ['no items', [], {}],
  ])('%s', (_name, items, expected) => {
    expect(lanes(items)).toEqual(expected);
  });

  it('keeps the first lane of a cluster for the earliest, longest item whatever the input order', () => {
    const input = [
      { key: 'short', start: t('09:00'), end: t('09:30') },
      { key: 'long', start: t('09:00'), end: t('11:00') },
    ];
    expect(layoutLanes(input)).toEqual(layoutLanes([...input].reverse()));
    expect(layoutLanes(input)[0]).toEqual({ key: 'long', column: 0, columns: 2 });
  });
});

describe('blockBox', () => {
  it.each([
    // start, end, box height, drawn height, shows the time line
    ['09:00', '09:05', 20, 19, false],
    ['09:00', '09:30', 28, 27, false],
    ['09:00', '09:45', 42, 41, true],
    ['09:00', '10:00', 56, 55, true],
  ])('%s–%s', (s, e, boxHeight, height, showsTime) => {
    const box = blockBox({ start: t(s), end: t(e) }, day);
    expect(box.top).toBeCloseTo(9 * 56, 9);
    expect(box.boxHeight).toBeCloseTo(boxHeight, 9);
    expect(box.height).toBeCloseTo(height, 9);
    expect(box.showsTime).toBe(showsTime);
  });

  it('clips an item that crosses midnight to each day', () => {
    const range = { start: t('22:00'), end: t('00:00') + 26 * h };
    const first = blockBox(range, day);
    const next = blockBox(range, { start: day.end, end: day.end + 24 * h });
    expect([first.top, first.boxHeight]).toEqual([22 * 56, 2 * 56]);
    expect([next.top, next.boxHeight]).toEqual([0, 2 * 56]);
  });
});

describe('isOnResizeEdge', () => {
  it.each([
    // pointer y, block top, block bottom, on the strip
    [559, 504, 560, true],
    [560, 504, 560, true],
    [554, 504, 560, true],
    [553, 504, 560, false],
    [561, 504, 560, false],
    [510, 504, 560, false],
    // A block not laid out has no strip.
    [0, 0, 0, false],
  ])('at %s in [%s, %s]', (y, top, bottom, expected) => {
    expect(isOnResizeEdge(y, { top, bottom })).toBe(expected);
  });
});

describe('gestures', () => {
  it.each([
    [3, 0, false],
    [0, -3.9, false],
    [0, 4, true],
    [3, 3, true],
  ])('travel (%d, %d) passes the threshold: %s', (dx, dy, passed) => {
    expect(passedDragThreshold(dx, dy)).toBe(passed);
  });

  it('resizing never ends before the start, and lands on whole minutes', () => {
    const origin = { start: t('09:00'), end: t('10:00') };
    expect(resizedRange(origin, dragDeltaMinutes(-2 * 56))).toEqual({ start: t('09:00'), end: t('09:22') });
    expect(resizedRange(origin, dragDeltaMinutes(14))).toEqual({ start: t('09:00'), end: t('10:15') });
    for (let dy = -300; dy <= 300; dy += 7) {
      const range = resizedRange(origin, dragDeltaMinutes(dy));
      expect(Number.isInteger(range.end)).toBe(true);
      expect(range.end - range.start).toBeGreaterThanOrEqual(22 * m);
      expect((range.end - range.start) % m).toBe(0);
    }
  });

  it('moving keeps the length and adds the day shift', () => {
    const origin = { start: t('09:00'), end: t('10:30') };
    expect(movedRange(origin, 24 * h, dragDeltaMinutes(56))).toEqual({ start: t('10:00') + 24 * h, end: t('11:30') + 24 * h });
    // Across a spring-forward night the two midnights are 23 hours apart.
    expect(movedRange(origin, 23 * h, 0)).toEqual({ start: t('08:00') + 24 * h, end: t('09:30') + 24 * h });
  });

  it.each([
    [545, 590, { low: 540, high: 585 }],
    [585, 540, { low: 540, high: 585 }],
    [540, 547, undefined],
    [540, 540, undefined],
    [540, 555, { low: 540, high: 555 }],
  ])('a new-event drag from %d to %d covers %j', (anchor, current, expected) => {
    expect(draftSpan(snapToGrid(anchor), snapToGrid(current))).toEqual(expected);
  });

  it.each([
    [false, 14, 7],
    [true, 14, 13],
    [true, 0, 0],
  ])('with today shown %s at hour %d the body opens at %d', (showsToday, hour, expected) => {
    expect(initialScrollHour(showsToday, hour)).toBe(expected);
  });

  it('draws the now line only within the day', () => {
    expect(nowLineTop(t('12:00'), day.start)).toBe(12 * 56);
    expect(nowLineTop(day.start - m, day.start)).toBeUndefined();
    expect(nowLineTop(day.start + 25 * h, day.start)).toBeUndefined();
  });
});
