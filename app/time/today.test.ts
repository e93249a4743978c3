import { describe, expect, it } from 'vitest';
import { at, task } from './testing';
import { todayBuckets } from './today';
import type { RowProblem } from './problems';

describe('todayBuckets', () => {
  const zone = 'Europe/Berlin';
  const today = '2024-03-10';

  it('places tasks by schedule first, then due, in the viewer zone', () => {
    const scheduledDone = task({
      title: 'scheduled and done',
      schedule: { start: at('2024-03-10 09:00', zone), end: at('2024-03-10 10:00', zone), timeZone: zone },
      completedAt: at('2024-03-10 11:00', zone),
    });
    const dueTomorrowLateElsewhere = task({
      title: 'due 23:30 New York',
      due: { kind: 'time', at: at('2024-03-09 23:30', 'America/New_York'), timeZone: 'America/New_York' },
    });
    const dueTodayScheduledTomorrow = task({
      title: 'due today, scheduled tomorrow',
      due: { kind: 'date', date: today },
      schedule: { start: at('2024-03-11 09:00', zone), end: at('2024-03-11 10:00', zone), timeZone: zone },
    });
    const overdue = task({ title: 'overdue', due: { kind: 'date', date: '2024-03-01' } });
    const doneToday = task({ title: 'done today', completedAt: at('2024-03-10 08:00', zone) });
    const deleted = task({ title: 'deleted', due: { kind: 'date', date: today }, deletedAt: 5 });
    const buckets = todayBuckets({
      tasks: [scheduledDone, dueTomorrowLateElsewhere, dueTodayScheduledTomorrow, overdue, doneToday, deleted],
      today,
      timeZone: zone,
    });
    expect(buckets.scheduledToday).toEqual([scheduledDone]);
    // 23:30 in New York on 9 March is 05:30 on 10 March in Berlin.
    expect(buckets.dueToday).toEqual([dueTomorrowLateElsewhere]);
    expect(buckets.overdue).toEqual([overdue]);
    expect(buckets.doneToday).toEqual([doneToday]);
  });

  it('skips and reports a task whose instant cannot be read, keeping the rest', () => {
    const broken = task({ due: { kind: 'time', at: 1e300, timeZone: zone } });
    const fine = task({ due: { kind: 'date', date: today } });
    const problems: RowProblem[] = [];
    const buckets = todayBuckets({ tasks: [broken, fine], today, timeZone: zone, onProblem: (p) => problems.push(p) });
    expect(buckets.dueToday).toEqual([fine]);
    expect(problems).toMatchObject([{ table: 'tasks', id: broken.id }]);
  });
});
