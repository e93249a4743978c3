import { describe, expect, it } from 'vitest';
import type { Area, Note } from '../../data/records';
import { deleteOccurrence, editOccurrence } from '../../time/occurrence-edits';
import { allDay, event, task, timed } from '../../time/testing';
import { msPerDay } from '../../time/time';
import { daysLeft, restoredEventRows, trashEntries } from './trash-entries';

const now = Date.UTC(2026, 2, 11, 12);
const hour = 3_600_000;

const note = (fields: Partial<Note>): Note => ({
  id: `note-${fields.title ?? 'x'}`,
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
  title: '',
  isPinned: false,
  ...fields,
});
const area = (fields: Partial<Area>): Area => ({
  id: 'area-1',
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
  name: 'Work',
  color: 'blue',
  sortKey: '1',
  ...fields,
});

describe('trashEntries', () => {
  it('lists deleted series, single events, tasks, notes and areas, most recent first, never an exception row alone', () => {
    const series = event({
      title: 'Standup',
      timing: allDay('2026-03-02', '2026-03-03'),
      recurrence: 'FREQ=DAILY',
      deletedAt: now - 3 * hour,
    });
    const exception = event({
      title: 'Standup moved',
      seriesId: series.id,
      recurrenceId: '2026-03-04',
      timing: allDay('2026-03-04', '2026-03-05'),
      deletedAt: now - hour,
    });
    const entries = trashEntries({
      events: [series, exception, event({ title: 'Live', timing: allDay('2026-03-02', '2026-03-03') })],
      tasks: [task({ title: 'Old task', deletedAt: now - 2 * hour })],
      notes: [note({ title: '', deletedAt: now - 4 * hour }), note({ title: 'Kept' })],
      areas: [area({ name: 'Home', deletedAt: now - 3 * hour })],
      now,
    });
    expect(entries.map((e) => [e.kind, e.title])).toEqual([
      ['Task', 'Old task'],
      ['Event', 'Standup'], // equal times keep the gathering order: events before areas
      ['Area', 'Home'],
      ['Note', 'Untitled'],
    ]);
  });

  it.each([
    // deleted this long ago, listed, days left
    [hour, true, 30],
    [29.5 * msPerDay, true, 1],
    [30 * msPerDay - 1, true, 1],
    [30 * msPerDay, false, 0],
  ])('deleted %d ms ago: listed %s with %d days left', (ago, listed, left) => {
    const entries = trashEntries({ events: [], tasks: [task({ deletedAt: now - ago })], notes: [], areas: [], now });
    expect(entries.length === 1).toBe(listed);
    expect(daysLeft(now - ago, now)).toBe(left);
  });
});

describe('restoredEventRows', () => {
  const zone = 'Europe/Berlin';

  it('brings back the series with the exception rows deleted with it, not those deleted before', () => {
    const created = 1000;
    let series = event({
      title: 'Gym',
      timing: timed('2026-03-02 18:00', '2026-03-02 19:00', zone),
      recurrence: 'FREQ=DAILY',
      updatedAt: created,
    });
    const moved = (id: string) =>
      editOccurrence({ series, exceptions: [], recurrenceId: id, scope: 'this', patch: { title: 'Moved' }, now: 2000 })[0];
    const cancelled = deleteOccurrence({ series, exceptions: [], recurrenceId: '2026-03-04T17:00:00Z', scope: 'this', now: 2000 })[0];
    const earlier = { ...moved('2026-03-05T17:00:00Z'), deletedAt: 2500, updatedAt: 2500 };
    const live = moved('2026-03-06T17:00:00Z');
    // Deleting the whole series soft-deletes it with its live exception rows at one moment.
    const deleted = deleteOccurrence({
      series,
      exceptions: [cancelled, earlier, live],
      recurrenceId: '2026-03-02T17:00:00Z',
      scope: 'all',
      now: 3000,
    });
    series = deleted[0];
    const rows = [series, ...deleted.slice(1), earlier];

    const back = restoredEventRows(series, rows, 5000);
    expect(back.map((r) => r.id)).toEqual([series.id, cancelled.id, live.id]);
    expect(back.every((r) => r.deletedAt === undefined && r.updatedAt === 5000)).toBe(true);
    expect(back[1].status).toBe('cancelled'); // a cancelled occurrence stays cancelled
  });
});
