// Geometry of the time grid: the scale between minutes and pixels, snapping,
// lanes for overlapping blocks, where a block is drawn in a day column, and
// the ranges that moving, resizing and drawing produce.
//
// A day column is 24 hours of 56 pixels. Positions inside a column are the
// time elapsed since the day's local midnight, so on a day with a
// daylight-saving change the blocks after the change sit an hour off the hour
// labels. Every range computed here is whole minutes apart from the range it
// started from: nothing fractional ever reaches a stored instant.

import { msPerMinute } from '../../time/time';

export const hourHeightPx = 56;
const snapMinutes = 15;
const minBlockHeightPx = 20;
const blockDragThresholdPx = 4;
const blockTimeMinHeightPx = 36;
const defaultScrollHour = 7;
const minutesPerDay = 1440;
const dayHeightPx = 24 * hourHeightPx;
const pxPerMinute = hourHeightPx / 60;

/**
 * The shortest block a resize leaves: 15 minutes, or the minimum box height if
 * that is longer (20 px = 21 3/7 minutes), taken up to the whole minute.
 */
const minResizeMinutes = Math.ceil(Math.max(snapMinutes, minBlockHeightPx / pxPerMinute));

export interface Range {
  readonly start: number;
  readonly end: number;
}

export function minutesToPx(minutes: number): number {
  return minutes * pxPerMinute;
}

export function pxToMinutes(px: number): number {
  return px / pxPerMinute;
}

/** Minutes rounded to the nearest 15, halves upwards. */
export function snapToGrid(minutes: number): number {
  return Math.floor(minutes / snapMinutes + 0.5) * snapMinutes;
}

/** The snapped minute of the day at a vertical offset from a column's top. */
export function pointerMinute(offsetPx: number): number {
  return Math.min(minutesPerDay, Math.max(0, snapToGrid(pxToMinutes(offsetPx))));
}

// ---------------------------------------------------------------- lanes

interface LaneInput {
  readonly key: string;
  readonly start: number;
  readonly end: number;
}

interface Lane {
  readonly key: string;
  /** 0-based lane of the item within its cluster. */
  readonly column: number;
  /** Number of lanes the item's cluster opened. */
  readonly columns: number;
}

/**
 * Lanes for the blocks of one day. Items are taken by start, the longer first
 * on equal starts; a cluster ends where the next item starts at or after the
 * latest end so far (touching items do not overlap); within a cluster each
 * item takes the first lane that is free at its start.
 */
export function layoutLanes(items: readonly LaneInput[]): Lane[] {
  const sorted = [...items].sort((a, b) => a.start - b.start || b.end - a.end);
  const lanes: Lane[] = [];
  let cluster: { key: string; column: number }[] = [];
  let laneEnds: number[] = [];
  let clusterEnd = -Infinity;
  const closeCluster = (): void => {
    for (const entry of cluster) lanes.push({ key: entry.key, column: entry.column, columns: laneEnds.length });
    cluster = [];
    laneEnds = [];
  };
  for (const item of sorted) {
    if (item.start >= clusterEnd) {
      closeCluster();
      clusterEnd = -Infinity;
    }
    let column = laneEnds.findIndex((end) => end <= item.start);
    if (column < 0) {
      column = laneEnds.length;
      laneEnds.push(item.end);
    } else {
      laneEnds[column] = item.end;
    }
    cluster.push({ key: item.key, column });
    clusterEnd = Math.max(clusterEnd, item.end);
  }
  closeCluster();
  return lanes;
}

// ---------------------------------------------------------------- blocks

interface BlockBox {
  /** Pixels from the column's top. */
  readonly top: number;
  /** The box's height before the gap between stacked blocks. */
  readonly boxHeight: number;
  /** The drawn height, one pixel less than the box. */
  readonly height: number;
  readonly showsTime: boolean;
}

/** The strip at a block's bottom that stretches it, as tall as the stylesheet draws it (`.grid-block::after`). */
const resizeEdgePx = 6;

/**
 * Whether a press at `pointerY` (a client coordinate) falls on the resize strip of
 * a block drawn at `box`. A block with no height (not laid out) has no strip.
 */
export function isOnResizeEdge(pointerY: number, box: { readonly top: number; readonly bottom: number }): boolean {
  return box.bottom > box.top && pointerY <= box.bottom && pointerY >= box.bottom - resizeEdgePx;
}

/**
 * Where a block of a range is drawn in a day [dayStart, dayEnd). Across the
 * column, lane n of m takes the n-th of m equal shares, 1 px in from its left
 * edge and 3 px narrower (the stylesheet does that sum from the lane).
 */
export function blockBox(range: Range, day: Range): BlockBox {
  const start = Math.min(Math.max(range.start, day.start), day.end);
  const end = Math.min(Math.max(range.end, day.start), day.end);
  const top = minutesToPx((start - day.start) / msPerMinute);
  const boxHeight = Math.max(minutesToPx((end - start) / msPerMinute), minBlockHeightPx);
  return {
    top,
    boxHeight,
    height: Math.max(boxHeight - 1, minBlockHeightPx - 1),
    showsTime: boxHeight >= blockTimeMinHeightPx,
  };
}

// ---------------------------------------------------------------- gestures

/** Whether a press has travelled far enough to become a drag of a block. */
export function passedDragThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= blockDragThresholdPx;
}

/** The snapped minutes of a vertical pointer travel. */
export function dragDeltaMinutes(dy: number): number {
  return snapToGrid(pxToMinutes(dy));
}

/** A block stretched at its end; it never gets shorter than `minResizeMinutes`. */
export function resizedRange(origin: Range, deltaMinutes: number): Range {
  const end = Math.max(origin.end + deltaMinutes * msPerMinute, origin.start + minResizeMinutes * msPerMinute);
  return { start: origin.start, end };
}

/**
 * A block moved by a day shift (the time between the two days' local
 * midnights, so the wall-clock time survives a daylight-saving change) and a
 * snapped delta; its length stays.
 */
export function movedRange(origin: Range, dayShiftMs: number, deltaMinutes: number): Range {
  const start = origin.start + dayShiftMs + deltaMinutes * msPerMinute;
  return { start, end: start + (origin.end - origin.start) };
}

/**
 * The minutes of the day that a drag over empty space covers, or nothing when
 * it covers less than 15 minutes (a plain click creates nothing).
 */
export function draftSpan(anchor: number, current: number): { low: number; high: number } | undefined {
  const low = Math.min(anchor, current);
  const high = Math.max(anchor, current);
  return high - low < snapMinutes ? undefined : { low, high };
}

/**
 * The hour the body scrolls to: an hour before now when today is shown (not
 * above midnight), else 07:00.
 */
export function initialScrollHour(showsToday: boolean, currentHour: number): number {
  return showsToday ? Math.max(0, currentHour - 1) : defaultScrollHour;
}

/** The vertical position of the now line in today's column, or nothing outside the body. */
export function nowLineTop(now: number, dayStart: number): number | undefined {
  const top = minutesToPx((now - dayStart) / msPerMinute);
  return top >= 0 && top <= dayHeightPx ? top : undefined;
}
