// What the trash lists and what restoring brings back.
//
// The trash shows what was deleted in the last 30 days, most recent first; it
// only hides older rows and never removes any (the service purges them).
// Exception rows of a repeating event are never listed on their own: they
// come back with their series when they were deleted together with it, that
// is at exactly the same moment.

import type { Area, Event, Note, Task } from '../../data/records';
import { msPerDay } from '../../time/time';

const trashDays = 30;
const trashWindowMs = trashDays * msPerDay;

type TrashKind = 'Event' | 'Task' | 'Note' | 'Area';

type TrashTarget =
  | { readonly kind: 'Event'; readonly record: Event }
  | { readonly kind: 'Task'; readonly record: Task }
  | { readonly kind: 'Note'; readonly record: Note }
  | { readonly kind: 'Area'; readonly record: Area };

export interface TrashEntry {
  readonly key: string;
  readonly title: string;
  readonly kind: TrashKind;
  readonly deletedAt: number;
  readonly target: TrashTarget;
}

export function trashEntries(input: {
  events: readonly Event[];
  tasks: readonly Task[];
  notes: readonly Note[];
  areas: readonly Area[];
  now: number;
}): TrashEntry[] {
  const entries: TrashEntry[] = [];
  const add = (target: TrashTarget, title: string): void => {
    const deletedAt = target.record.deletedAt;
    if (deletedAt === undefined) return;
    entries.push({ key: target.record.id, title, kind: target.kind, deletedAt, target });
  };
  for (const event of input.events) if (event.seriesId === undefined) add({ kind: 'Event', record: event }, event.title);
  for (const task of input.tasks) add({ kind: 'Task', record: task }, task.title);
  for (const note of input.notes) add({ kind: 'Note', record: note }, note.title || 'Untitled');
  for (const area of input.areas) add({ kind: 'Area', record: area }, area.name);
  // Array sort is stable: equal times keep the gathering order.
  return entries.filter((entry) => input.now - entry.deletedAt < trashWindowMs).sort((a, b) => b.deletedAt - a.deletedAt);
}

export function daysLeft(deletedAt: number, now: number): number {
  return Math.max(0, Math.ceil((deletedAt + trashWindowMs - now) / msPerDay));
}

/** A copy of a deleted row that is live again. */
function restored<T extends { readonly deletedAt?: number; readonly updatedAt: number }>(row: T, now: number): T {
  const { deletedAt: _deletedAt, ...live } = row;
  return { ...live, updatedAt: now } as unknown as T;
}

/**
 * The rows that restoring an event saves: the event and the exception rows
 * deleted in the same operation; rows deleted at another moment (by an
 * earlier change of the whole series, say) stay deleted.
 */
export function restoredEventRows(event: Event, events: readonly Event[], now: number): Event[] {
  const exceptions = events.filter((row) => row.seriesId === event.id && row.deletedAt !== undefined && row.deletedAt === event.deletedAt);
  return [event, ...exceptions].map((row) => restored(row, now));
}
