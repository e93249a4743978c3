import { expect, it } from 'vitest';
import { at, task } from '../../time/testing';
import { taskRowMeta } from './task-meta';

const today = '2026-03-11';

it.each([
  // due, completed, shouldShowDate, viewer zone, text, overdue
  [{ kind: 'date', date: '2026-03-13' }, false, true, 'Europe/Berlin', 'Mar 13', false],
  [{ kind: 'date', date: '2026-03-13' }, false, false, 'Europe/Berlin', '', false],
  [{ kind: 'date', date: '2026-03-10' }, false, true, 'Europe/Berlin', 'Mar 10', true],
  [{ kind: 'date', date: '2026-03-10' }, true, true, 'Europe/Berlin', 'Mar 10', false],
  // 01:00 in Berlin is the evening before in New York: date and time both in the viewer's zone.
  [
    { kind: 'time', at: at('2026-03-11 01:00', 'Europe/Berlin'), timeZone: 'Europe/Berlin' },
    false,
    true,
    'America/New_York',
    'Mar 10 8 PM',
    true,
  ],
  [
    { kind: 'time', at: at('2026-03-11 17:30', 'Europe/Berlin'), timeZone: 'Europe/Berlin' },
    false,
    false,
    'Europe/Berlin',
    '5:30 PM',
    false,
  ],
  [undefined, false, true, 'Europe/Berlin', '', false],
] as const)('%o completed %s dates %s in %s', (due, completed, shouldShowDate, zone, text, isOverdue) => {
  const t = task({ due, ...(completed ? { completedAt: 1 } : {}) });
  expect(taskRowMeta({ task: t, zone, today, shouldShowDate })).toEqual({ text, isOverdue });
});
