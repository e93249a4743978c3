import { describe, expect, it } from 'vitest';
import type { Task } from '../data/records';
import { nextTaskId } from '../data/ids';
import type { RowProblem } from './problems';
import { completeTask, nextInstanceIdOf, nextTaskInstance, reopenTask } from './repeating-tasks';
import { at, local, task } from './testing';

const zone = 'Europe/Berlin';
const on = (date: string) => at(`${date} 12:00`, zone);
const dueOn = (date: string) => ({ kind: 'date', date }) as const;

function next(t: Task, completedOn: string): Task | undefined {
  return nextTaskInstance({ task: t, now: on(completedOn), timeZone: zone });
}

describe('the next instance of a repeating task', () => {
  it.each([
    // rule, repeat from, due date, completed on, next due date, next rule
    ['FREQ=DAILY', 'due', '2024-03-10', '2024-03-08', '2024-03-11', 'FREQ=DAILY'],
    ['FREQ=DAILY', 'due', '2024-03-01', '2024-03-10', '2024-03-11', 'FREQ=DAILY'],
    ['FREQ=WEEKLY;BYDAY=MO,TH', 'due', '2024-03-04', '2024-03-04', '2024-03-07', 'FREQ=WEEKLY;BYDAY=MO,TH'],
    ['FREQ=DAILY;COUNT=5', 'due', '2024-03-01', '2024-03-03', '2024-03-04', 'FREQ=DAILY;COUNT=2'],
    ['FREQ=WEEKLY;INTERVAL=2', 'completion', '2024-01-01', '2024-03-10', '2024-03-24', 'FREQ=WEEKLY;INTERVAL=2'],
    ['FREQ=WEEKLY;INTERVAL=2;COUNT=3', 'completion', '2024-01-01', '2024-03-10', '2024-03-24', 'FREQ=WEEKLY;INTERVAL=2;COUNT=2'],
    ['FREQ=MONTHLY', 'completion', '2024-01-31', '2024-01-31', '2024-02-29', 'FREQ=MONTHLY'],
    ['FREQ=YEARLY', 'due', '2024-02-29', '2024-02-29', '2028-02-29', 'FREQ=YEARLY'],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', 'due', '2024-01-31', '2024-01-31', '2024-02-29', 'FREQ=MONTHLY;BYMONTHDAY=-1'],
    ['RRULE:FREQ=DAILY;INTERVAL=1', 'due', '2024-03-10', '2024-03-10', '2024-03-11', 'FREQ=DAILY'],
  ] as const)('%s from %s, due %s, completed %s', (rule, repeatFrom, due, completed, nextDue, nextRule) => {
    const t = task({ recurrence: rule, repeatFrom, due: dueOn(due) });
    expect(next(t, completed)).toMatchObject({ due: dueOn(nextDue), recurrence: nextRule, seriesId: t.id, id: nextTaskId(t.id, t.id) });
  });

  it.each([
    ['FREQ=DAILY;UNTIL=20240310', 'due'],
    ['FREQ=WEEKLY;COUNT=1', 'completion'],
    ['FREQ=HOURLY', 'due'],
  ] as const)('makes none for %s', (rule, repeatFrom) => {
    expect(next(task({ recurrence: rule, repeatFrom, due: dueOn('2024-03-10') }), '2024-03-10')).toBeUndefined();
  });

  it('walks a counted chain to its end', () => {
    let current: Task | undefined = task({ recurrence: 'FREQ=DAILY;COUNT=3', due: dueOn('2024-03-01') });
    const rules: string[] = [];
    for (const day of ['2024-03-01', '2024-03-02', '2024-03-03']) {
      rules.push((current as Task).recurrence as string);
      current = next(current as Task, day);
    }
    expect(rules).toEqual(['FREQ=DAILY;COUNT=3', 'FREQ=DAILY;COUNT=2', 'FREQ=DAILY;COUNT=1']);
    expect(current).toBeUndefined();
  });

  it('keeps a due time at its local time across the spring change', () => {
    const t = task({ recurrence: 'FREQ=WEEKLY', due: { kind: 'time', at: at('2024-03-25 09:00', zone), timeZone: zone } });
    const n = next(t, '2024-03-25') as Task;
    expect(n.due?.kind === 'time' && local(n.due.at, zone)).toBe('2024-04-01 09:00');
  });

  it('moves a schedule alone by the same days, keeping its local start and length', () => {
    const t = task({
      recurrence: 'FREQ=DAILY',
      schedule: { start: at('2024-03-30 09:00', zone), end: at('2024-03-30 10:30', zone), timeZone: zone },
    });
    const n = next(t, '2024-03-30') as Task;
    expect(n.due).toBeUndefined();
    expect(local(n.schedule?.start as number, zone)).toBe('2024-03-31 09:00');
    expect((n.schedule?.end as number) - (n.schedule?.start as number)).toBe(90 * 60000);
  });

  it('counts from today for a task without due or schedule and gives it a due date', () => {
    const t = task({ recurrence: 'FREQ=DAILY', seriesId: 'chain-1' });
    const n = next(t, '2024-03-10') as Task;
    expect(n).toMatchObject({ due: dueOn('2024-03-11'), seriesId: 'chain-1', id: nextTaskId('chain-1', t.id) });
  });
});

describe('completing and reopening', () => {
  it('completes and adds the next instance once; completing again never overwrites it', () => {
    const t = task({ title: 'Water plants', recurrence: 'FREQ=DAILY', due: dueOn('2024-03-10') });
    const [done, created] = completeTask({ task: t, now: on('2024-03-10'), timeZone: zone, tasks: [t] });
    expect(done).toMatchObject({ id: t.id, completedAt: on('2024-03-10') });
    expect(created.id).toBe(nextInstanceIdOf({ task: t, now: on('2024-03-10'), timeZone: zone }));
    expect(completeTask({ task: done, now: on('2024-03-10'), timeZone: zone, tasks: [done, created] })).toEqual([]);

    const [reopened] = reopenTask({ task: done, now: on('2024-03-10') + 1 });
    expect(reopened.completedAt).toBeUndefined();
    const editedNext = { ...created, title: 'Water the plants on the balcony', completedAt: on('2024-03-11') };
    const again = completeTask({ task: reopened, now: on('2024-03-10') + 2, timeZone: zone, tasks: [reopened, editedNext] });
    expect(again).toEqual([{ ...reopened, completedAt: on('2024-03-10') + 2, updatedAt: on('2024-03-10') + 2 }]);
    // Without the existing row the same id comes back.
    expect(completeTask({ task: reopened, now: on('2024-03-10') + 2, timeZone: zone, tasks: [] })[1].id).toBe(created.id);
  });

  it('names the next instance after the completed one, not after the completing day', () => {
    // One instant, two todays: 23:30 in Berlin is already the next day in Kiritimati.
    const instant = at('2024-03-10 23:30', zone);
    for (const repeatFrom of ['due', 'completion'] as const) {
      const t = task({ recurrence: 'FREQ=DAILY', repeatFrom, due: dueOn('2024-03-01'), seriesId: 'chain-1' });
      const here = nextTaskInstance({ task: t, now: instant, timeZone: zone }) as Task;
      const there = nextTaskInstance({ task: t, now: instant, timeZone: 'Pacific/Kiritimati' }) as Task;
      expect(here.due).not.toEqual(there.due);
      expect(there.id).toBe(here.id);
      // A wrong clock a month off changes the date, not the row.
      expect(nextTaskInstance({ task: t, now: instant - 31 * 86_400_000, timeZone: zone })?.id).toBe(here.id);
    }
  });

  it('gives every link of a chain an id of its own, so a daily chain goes on day after day', () => {
    const saved = new Map<string, Task>();
    let open = task({ title: 'Stretch', recurrence: 'FREQ=DAILY', due: dueOn('2024-03-10') });
    saved.set(open.id, open);
    const dues: string[] = [];
    for (const day of ['2024-03-10', '2024-03-11', '2024-03-12', '2024-03-13', '2024-03-14']) {
      const rows = completeTask({ task: open, now: on(day), timeZone: zone, tasks: [...saved.values()] });
      expect(rows, `completed on ${day}`).toHaveLength(2);
      for (const row of rows) saved.set(row.id, row);
      open = rows[1]!;
      dues.push(open.due?.kind === 'date' ? open.due.date : '');
    }
    expect(dues).toEqual(['2024-03-11', '2024-03-12', '2024-03-13', '2024-03-14', '2024-03-15']);
    expect(saved.size).toBe(6);
  });

  it('goes on with the chain when the next instance is in the trash', () => {
    const t = task({ title: 'Water plants', recurrence: 'FREQ=DAILY', due: dueOn('2024-03-10') });
    const [done, created] = completeTask({ task: t, now: on('2024-03-10'), timeZone: zone, tasks: [t] });
    const trashed = { ...created, title: 'Old title', deletedAt: on('2024-03-10') + 1 };
    const [reopened] = reopenTask({ task: done, now: on('2024-03-10') + 2 });
    const [, again] = completeTask({ task: reopened, now: on('2024-03-10') + 3, timeZone: zone, tasks: [reopened, trashed] });
    expect(again).toMatchObject({ id: created.id, title: 'Water plants', due: dueOn('2024-03-11'), createdAt: on('2024-03-10') + 3 });
    expect(again.deletedAt).toBeUndefined();
  });

  it('completes a task with an unsupported rule without a next instance, and reopening only open tasks is a no-op', () => {
    const t = task({ recurrence: 'FREQ=DAILY;BYHOUR=9', due: dueOn('2024-03-10') });
    expect(completeTask({ task: t, now: 5, timeZone: zone, tasks: [] })).toHaveLength(1);
    expect(reopenTask({ task: t, now: 5 })).toEqual([]);
  });

  it('still completes a task whose due zone is malformed, and reports it', () => {
    const t = task({ recurrence: 'FREQ=DAILY', due: { kind: 'time', at: 0, timeZone: 'Nowhere/Land' } });
    const problems: RowProblem[] = [];
    const rows = completeTask({ task: t, now: 5, timeZone: zone, tasks: [], onProblem: (p) => problems.push(p) });
    expect(rows.map((r) => r.completedAt)).toEqual([5]);
    expect(problems).toMatchObject([{ table: 'tasks', id: t.id }]);
    expect(nextInstanceIdOf({ task: t, now: 5, timeZone: zone })).toBeUndefined();
  });
});
