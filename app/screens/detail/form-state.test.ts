import { describe, expect, it } from 'vitest';
import type { Event } from '../../data/records';
import { allDay, at, event, local, task, timed } from '../../time/testing';
import {
  eventFormState,
  eventPatch,
  isEventFormValid,
  isTaskFormValid,
  storedZoneOf,
  taskFormState,
  taskFromForm,
  type EventFormState,
  type TaskFormState,
} from './form-state';

const berlin = 'Europe/Berlin';
const now = at('2026-03-11 12:00', berlin);

function edit(ev: Event, change: Partial<EventFormState>, viewerZone = berlin) {
  const before = eventFormState({ event: ev, timing: ev.timing }, viewerZone);
  const edited = { ...before, ...change };
  return { before, edited, patch: eventPatch({ before, edited, viewerZone, storedZone: storedZoneOf(ev.timing, viewerZone) }) };
}

describe('event form', () => {
  it('shows an all-day event with its inclusive last day, and an unchanged save sends nothing', () => {
    const ev = event({ timing: allDay('2026-03-11', '2026-03-12'), title: 'Offsite' });
    const { before, patch } = edit(ev, {});
    expect(before).toMatchObject({ isAllDay: true, startDate: '2026-03-11', endDate: '2026-03-11', startTime: '09:00', endTime: '10:00' });
    expect(patch).toEqual({});
  });

  it.each([
    // change, patch
    [{ endDate: '2026-03-09' }, { timing: allDay('2026-03-11', '2026-03-12') }],
    [{ endDate: '2026-03-13' }, { timing: allDay('2026-03-11', '2026-03-14') }],
    [{ isAllDay: false }, { timing: timed('2026-03-11 09:00', '2026-03-11 10:00', berlin) }],
    [{ title: '  Offsite  ' }, {}],
    [{ title: ' Offsite day ' }, { title: 'Offsite day' }],
    [{ location: '  ' }, {}],
    [{ preset: 'weekly' }, { recurrence: 'FREQ=WEEKLY;BYDAY=WE' }],
    [
      { preset: 'monthly', startDate: '2026-03-20', endDate: '2026-03-20' },
      { timing: allDay('2026-03-20', '2026-03-21'), recurrence: 'FREQ=MONTHLY;BYMONTHDAY=20' },
    ],
  ] as const)('all-day event: %o', (change, expected) => {
    const ev = event({ timing: allDay('2026-03-11', '2026-03-12'), title: 'Offsite' });
    expect(edit(ev, change).patch).toEqual(expected);
  });

  it('clears a location and an area with null, and writes a changed preset to none as null', () => {
    const ev = event({ timing: allDay('2026-03-11', '2026-03-12'), location: 'Hall', areaId: 'a1', recurrence: 'FREQ=DAILY' });
    const { patch } = edit(ev, { location: '', areaId: undefined, preset: 'none' });
    expect(patch).toEqual({ location: null, areaId: null, recurrence: null });
  });

  it('edits a timed event of another zone in the viewer wall time and keeps its own zone', () => {
    const ev = event({ timing: timed('2026-03-12 17:00', '2026-03-12 18:00', 'Asia/Tokyo') });
    const { before, patch } = edit(ev, { startTime: '10:00', endTime: '11:00' });
    expect(before).toMatchObject({ startDate: '2026-03-12', startTime: '09:00', endDate: '2026-03-12', endTime: '10:00' });
    expect(patch.timing).toEqual({
      ...ev.timing,
      start: (ev.timing as { start: number }).start + 3600_000,
      end: (ev.timing as { end: number }).end + 3600_000,
    });
  });

  it('leaves the rule of a weekly event alone when only the title changes, also when custom', () => {
    const weekly = event({ timing: timed('2026-03-16 09:00', '2026-03-16 10:00', berlin), recurrence: 'FREQ=WEEKLY;BYDAY=MO' });
    expect(edit(weekly, { title: 'Gym' }).patch).toEqual({ title: 'Gym' });
    const custom = event({ timing: timed('2026-03-16 09:00', '2026-03-16 10:00', berlin), recurrence: 'FREQ=DAILY;INTERVAL=2' });
    const { before, patch } = edit(custom, { startDate: '2026-03-17', endDate: '2026-03-17' });
    expect(before.preset).toBe('custom');
    expect(patch).toEqual({ timing: timed('2026-03-17 09:00', '2026-03-17 10:00', berlin) });
  });

  it.each([
    [{ startTime: '' }, false],
    [{ endTime: '08:00' }, false],
    [{ endTime: '09:00' }, false],
    [{ title: '  ' }, false],
    [{ endDate: '2026-03-17' }, true],
    [{ isAllDay: true, startTime: '' }, true],
    [{ isAllDay: true, startDate: '' }, false],
  ] as const)('validity of a timed event with %o', (change, valid) => {
    const ev = event({ timing: timed('2026-03-16 09:00', '2026-03-16 10:00', berlin) });
    const state = { ...eventFormState({ event: ev, timing: ev.timing }, berlin), ...change };
    expect(isEventFormValid(state, berlin)).toBe(valid);
  });
});

function saveTask(stored: ReturnType<typeof task>, change: Partial<TaskFormState>, viewerZone = berlin, initialFrom = stored) {
  const initial = taskFormState(initialFrom, viewerZone, now);
  return { initial, saved: taskFromForm({ stored, initial, edited: { ...initial, ...change }, viewerZone, now: now + 1 }) };
}

describe('task form', () => {
  it('shows a due time of another zone in the viewer zone, and stores the viewer zone once the due changes', () => {
    const stored = task({ due: { kind: 'time', at: at('2026-03-11 09:00', 'America/New_York'), timeZone: 'America/New_York' } });
    const untouched = saveTask(stored, { title: 'Call' });
    expect(untouched.initial).toMatchObject({ dueDate: '2026-03-11', dueTime: '14:00' });
    expect(untouched.saved.due).toEqual(stored.due);
    const moved = saveTask(stored, { dueTime: '15:00' }).saved;
    expect(moved.due).toEqual({ kind: 'time', at: at('2026-03-11 15:00', berlin), timeZone: berlin });
  });

  it.each([
    // change, due, schedule (local Berlin texts)
    [{ dueDate: '2026-03-13' }, 'date 2026-03-13', 'none'],
    [{ dueDate: '', dueTime: '17:00' }, 'none', 'none'],
    [{ dueDate: '2026-03-13', dueTime: '17:00' }, 'time 2026-03-13 17:00', 'none'],
    [{ scheduleDate: '2026-03-12', scheduleStart: '14:00', scheduleEnd: '13:00' }, 'none', 'none'],
    [{ scheduleDate: '2026-03-12', scheduleStart: '14:00', scheduleEnd: '' }, 'none', 'none'],
    [{ scheduleDate: '2026-03-12', scheduleStart: '14:00', scheduleEnd: '15:30' }, 'none', '2026-03-12 14:00 to 2026-03-12 15:30'],
  ] as const)('%o', (change, due, schedule) => {
    const saved = saveTask(task({ title: 'T' }), change).saved;
    const d = saved.due;
    expect(d === undefined ? 'none' : d.kind === 'date' ? `date ${d.date}` : `time ${local(d.at, d.timeZone)}`).toBe(due);
    const s = saved.schedule;
    expect(s ? `${local(s.start, s.timeZone)} to ${local(s.end, s.timeZone)}` : 'none').toBe(schedule);
    expect(saved.updatedAt).toBe(now + 1);
  });

  it('keeps the rule of a task without dates when it is renamed', () => {
    const stored = task({ title: 'Water plants', recurrence: 'FREQ=DAILY' });
    const { initial, saved } = saveTask(stored, { title: 'Water the plants' });
    expect(initial.preset).toBe('daily');
    expect(saved).toMatchObject({ title: 'Water the plants', recurrence: 'FREQ=DAILY' });
    // The same for a rule no preset writes, and a weekly rule saved on another weekday.
    expect(saveTask(task({ recurrence: 'FREQ=DAILY;INTERVAL=3' }), { title: 'x' }).saved.recurrence).toBe('FREQ=DAILY;INTERVAL=3');
    const friday = at('2026-03-13 12:00', berlin);
    const weekly = task({ recurrence: 'FREQ=WEEKLY;BYDAY=WE' });
    const initialWed = taskFormState(weekly, berlin, now);
    expect(
      taskFromForm({ stored: weekly, initial: initialWed, edited: { ...initialWed, title: 'y' }, viewerZone: berlin, now: friday })
        .recurrence,
    ).toBe('FREQ=WEEKLY;BYDAY=WE');
  });

  it.each([
    // stored rule, due date, change, saved rule
    [undefined, '', { preset: 'weekly' }, 'FREQ=WEEKLY;BYDAY=WE'],
    [undefined, '2026-03-16', { preset: 'weekly' }, 'FREQ=WEEKLY;BYDAY=MO'],
    ['FREQ=WEEKLY;BYDAY=MO', '2026-03-16', { dueDate: '2026-03-17' }, 'FREQ=WEEKLY;BYDAY=TU'],
    ['FREQ=WEEKLY;BYDAY=MO', '2026-03-16', { preset: 'none' }, undefined],
    ['FREQ=MONTHLY;BYDAY=-1FR', '2026-03-27', { dueDate: '2026-04-24' }, 'FREQ=MONTHLY;BYDAY=-1FR'],
    ['FREQ=DAILY', '', { dueDate: '2026-03-20', preset: 'monthly' }, 'FREQ=MONTHLY;BYMONTHDAY=20'],
  ] as const)('rule %s due %s with %o', (recurrence, dueDate, change, saved) => {
    const stored = task({ ...(recurrence ? { recurrence } : {}), ...(dueDate ? { due: { kind: 'date', date: dueDate } } : {}) });
    expect(saveTask(stored, change).saved.recurrence).toBe(saved);
  });

  it('writes only the fields the user changed over the task as stored now', () => {
    const opened = task({ title: 'Draft', areaId: 'home', due: { kind: 'date', date: '2026-03-12' } });
    // Another window renamed it and moved its due date after the form was made.
    const storedNow = { ...opened, title: 'Draft v2', due: { kind: 'date', date: '2026-03-14' } as const, updatedAt: 9 };
    const saved = saveTask(storedNow, { areaId: 'work' }, berlin, opened).saved;
    expect(saved).toMatchObject({ title: 'Draft v2', areaId: 'work', due: { kind: 'date', date: '2026-03-14' } });
    expect(saveTask(storedNow, { areaId: undefined }, berlin, opened).saved.areaId).toBeUndefined();
  });

  it.each([
    [{ title: ' ' }, false],
    [{ title: 'x' }, true],
    [{ dueDate: '20260-03-11' }, false],
    [{ dueTime: '9:00' }, false],
    [{ scheduleStart: '24:00' }, false],
  ] as const)('validity with %o', (change, valid) => {
    expect(isTaskFormValid({ ...taskFormState(task({ title: 'x' }), berlin, now), ...change })).toBe(valid);
  });
});
