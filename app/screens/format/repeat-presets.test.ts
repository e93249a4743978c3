import { describe, expect, it } from 'vitest';
import { presetOf, presetRule, presetRules } from './repeat-presets';

describe('presetOf', () => {
  it.each([
    // rule, date, preset
    [undefined, '2026-03-11', 'none'],
    ['FREQ=DAILY', '2026-03-11', 'daily'],
    ['FREQ=WEEKLY;BYDAY=MO', '2026-03-16', 'weekly'],
    ['FREQ=WEEKLY;BYDAY=MO', '2026-03-17', 'custom'],
    ['FREQ=MONTHLY;BYMONTHDAY=9', '2026-03-09', 'monthly'],
    ['FREQ=MONTHLY;BYMONTHDAY=9', '2026-03-10', 'custom'],
    ['FREQ=MONTHLY;BYMONTHDAY=09', '2026-03-09', 'custom'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '2026-03-14', 'weekdays'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '2026-03-11', 'weekdays'],
    ['FREQ=YEARLY', '2026-03-11', 'yearly'],
    ['FREQ=DAILY;INTERVAL=2', '2026-03-11', 'custom'],
    ['FREQ=DAILY;COUNT=3', '2026-03-11', 'custom'],
    ['RRULE:FREQ=DAILY', '2026-03-11', 'custom'],
    ['freq=daily', '2026-03-11', 'custom'],
    ['FREQ=HOURLY', '2026-03-11', 'custom'],
  ])('%s on %s is %s', (rule, date, preset) => {
    expect(presetOf(rule, date)).toBe(preset);
  });
});

describe('preset rules', () => {
  it('writes each preset for its start date', () => {
    expect(presetRules('2026-03-01')).toEqual({
      daily: 'FREQ=DAILY',
      weekdays: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR',
      weekly: 'FREQ=WEEKLY;BYDAY=SU',
      monthly: 'FREQ=MONTHLY;BYMONTHDAY=1',
      yearly: 'FREQ=YEARLY',
    });
  });

  it('writes no rule for none and custom', () => {
    expect(presetRule('none', '2026-03-11')).toBeUndefined();
    expect(presetRule('custom', '2026-03-11')).toBeUndefined();
    expect(presetRule('weekly', '2026-03-13')).toBe('FREQ=WEEKLY;BYDAY=FR');
  });
});
