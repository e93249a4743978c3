import { describe, expect, it } from 'vitest';
import { allDay, at, event, task, timed } from '../../time/testing';
import { upcomingGroups } from './upcoming-groups';

const zone = 'Europe/Berlin';
const today = '2026-03-11';

function shape(groups: ReturnType<typeof upcomingGroups>): string[] {
  return groups.map((g) => `${g.date}: ${[...g.occurrences.map((o) => o.event.title), ...g.tasks.map((t) => t.title)].join(', ')}`);
}

describe('upcomingGroups', () => {
  it('groups the next occurrence of each series and the open tasks by date', () => {
    const events = [
      event({ title: 'Late', timing: timed('2026-03-12 18:00', '2026-03-12 19:00', zone) }),
      event({ title: 'Weekly', timing: timed('2026-03-02 09:00', '2026-03-02 10:00', zone), recurrence: 'FREQ=WEEKLY' }),
      event({ title: 'Offsite', timing: allDay('2026-03-12', '2026-03-13') }),
      // Began yesterday and runs into today: listed under yesterday's date.
      event({ title: 'Night shift', timing: timed('2026-03-10 22:00', '2026-03-11 06:00', zone) }),
      // Past the 90 days.
      event({ title: 'Far', timing: allDay('2026-06-10', '2026-06-11') }),
      event({ title: 'Gone', timing: allDay('2026-03-12', '2026-03-13'), deletedAt: 5 }),
    ];
    const tasks = [
      task({ title: 'Next year', due: { kind: 'date', date: '2027-01-05' } }),
      task({ title: 'Tomorrow', due: { kind: 'date', date: '2026-03-12' } }),
      task({ title: 'Done', due: { kind: 'date', date: '2026-03-12' }, completedAt: 3 }),
      task({ title: 'Deleted', due: { kind: 'date', date: '2026-03-12' }, deletedAt: 3 }),
      task({ title: 'Overdue', due: { kind: 'date', date: '2026-03-10' } }),
      task({ title: 'Undated' }),
      // Scheduled today, due tomorrow: its day is the schedule's.
      task({
        title: 'Blocked',
        due: { kind: 'date', date: '2026-03-12' },
        schedule: { start: at('2026-03-11 14:00', zone), end: at('2026-03-11 15:00', zone), timeZone: zone },
      }),
    ];
    expect(shape(upcomingGroups({ events, tasks, today, timeZone: zone }))).toEqual([
      '2026-03-10: Night shift',
      '2026-03-11: Blocked',
      '2026-03-12: Offsite, Late, Tomorrow',
      '2026-03-16: Weekly',
      '2027-01-05: Next year',
    ]);
  });

  it('places a timed occurrence by its start in the viewer zone', () => {
    const events = [event({ title: 'Tokyo call', timing: timed('2026-03-13 08:00', '2026-03-13 09:00', 'Asia/Tokyo') })];
    expect(shape(upcomingGroups({ events, tasks: [], today, timeZone: 'America/New_York' }))).toEqual(['2026-03-12: Tokyo call']);
  });

  it('has no groups when nothing is coming', () => {
    expect(upcomingGroups({ events: [], tasks: [task({ title: 'x' })], today, timeZone: zone })).toEqual([]);
  });
});
