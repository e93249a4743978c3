import { describe, expect, it } from 'vitest';
import { dateWithinUntil, formatRecurrence, parseRecurrence, ruleWithLimits, type SupportedRule } from './rule';

describe('parseRecurrence and formatRecurrence', () => {
  // [text, formatted text, or null when the text is outside the subset]
  const cases: [string, string | null][] = [
    ['RRULE:FREQ=WEEKLY;BYDAY=MO,WE', 'FREQ=WEEKLY;BYDAY=MO,WE'],
    ['freq=weekly;byday=mo', 'FREQ=WEEKLY;BYDAY=MO'],
    ['FREQ=DAILY;INTERVAL=1', 'FREQ=DAILY'],
    ['FREQ=DAILY;INTERVAL=02', 'FREQ=DAILY;INTERVAL=2'],
    ['COUNT=3;FREQ=DAILY', 'FREQ=DAILY;COUNT=3'],
    ['FREQ=MONTHLY;BYDAY=-1FR', 'FREQ=MONTHLY;BYDAY=-1FR'],
    ['FREQ=MONTHLY;BYDAY=+2MO,01TU', 'FREQ=MONTHLY;BYDAY=2MO,1TU'],
    ['FREQ=YEARLY;BYDAY=20MO', 'FREQ=YEARLY;BYDAY=20MO'],
    ['FREQ=MONTHLY;BYMONTHDAY=-31,1', 'FREQ=MONTHLY;BYMONTHDAY=-31,1'],
    ['FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29', 'FREQ=YEARLY;BYMONTHDAY=29;BYMONTH=2'],
    ['FREQ=WEEKLY;BYMONTHDAY=1', 'FREQ=WEEKLY;BYMONTHDAY=1'],
    ['FREQ=DAILY;UNTIL=20250101T000000Z', 'FREQ=DAILY;UNTIL=20250101T000000Z'],
    ['FREQ=DAILY;UNTIL=20250101', 'FREQ=DAILY;UNTIL=20250101'],
    ['  FREQ=DAILY  ', 'FREQ=DAILY'],
    ['FREQ=DAILY;COUNT=9007199254740991', 'FREQ=DAILY;COUNT=9007199254740991'],
    ['FREQ=DAILY;INTERVAL=0', null],
    // Numbers a rule could not write back in plain decimals, or not exactly.
    ['FREQ=DAILY;INTERVAL=1000000000000000000000', null],
    ['FREQ=DAILY;COUNT=1000000000000000000000', null],
    ['FREQ=DAILY;COUNT=9007199254740993', null],
    ['FREQ=DAILY;INTERVAL=+2', null],
    ['FREQ=DAILY;', null],
    ['', null],
    [';FREQ=DAILY', null],
    ['FREQ=DAILY;=2', null],
    ['FREQ=DAILY;COUNT', null],
    ['FREQ=DAILY;COUNT=2;count=3', null],
    ['FREQ=DAILY; INTERVAL=2', null],
    ['FREQ=WEEKLY;BYDAY=MO, WE', null],
    ['FREQ=WEEKLY;BYDAY=1MO', null],
    ['FREQ=WEEKLY;BYDAY=+MO', null],
    ['FREQ=MONTHLY;BYDAY=54MO', null],
    ['FREQ=MONTHLY;BYDAY=0MO', null],
    ['FREQ=MONTHLY;BYDAY=MOO', null],
    ['FREQ=DAILY;COUNT=5;UNTIL=20250101', null],
    ['FREQ=DAILY;COUNT=0', null],
    ['FREQ=HOURLY', null],
    ['FREQ=DAILY;WKST=SU', null],
    ['FREQ=MONTHLY;BYSETPOS=1;BYDAY=MO', null],
    ['INTERVAL=2', null],
    ['FREQ=DAILY;UNTIL=20250101T000000', null],
    ['FREQ=DAILY;UNTIL=20250101t000000z', null],
    ['FREQ=DAILY;UNTIL=20251301T250000Z', null],
    ['FREQ=MONTHLY;BYMONTHDAY=0', null],
    ['FREQ=MONTHLY;BYMONTHDAY=32', null],
    ['FREQ=MONTHLY;BYMONTHDAY=1,,2', null],
    ['FREQ=YEARLY;BYMONTH=13', null],
    ['FREQ=YEARLY;BYMONTH=-1', null],
    ['rrule:FREQ=DAILY', null],
    ['DTSTART:20250101T090000Z\nRRULE:FREQ=DAILY', null],
  ];

  it.each(cases)('%j', (text, formatted) => {
    const rule = parseRecurrence(text);
    if (formatted === null) {
      expect(rule).toEqual({ kind: 'unsupported', text });
      expect(formatRecurrence(rule)).toBe(text);
    } else {
      expect(rule.kind).toBe('supported');
      expect(formatRecurrence(rule)).toBe(formatted);
      expect(parseRecurrence(formatted)).toEqual(rule);
    }
  });

  it('reads the parts of a rule', () => {
    expect(parseRecurrence('FREQ=MONTHLY;INTERVAL=3;BYDAY=2MO,-1FR,MO;BYMONTH=1,7;COUNT=4')).toEqual({
      kind: 'supported',
      frequency: 'MONTHLY',
      interval: 3,
      byDay: [{ weekday: 'MO', ordinal: 2 }, { weekday: 'FR', ordinal: -1 }, { weekday: 'MO' }],
      byMonthDay: [],
      byMonth: [1, 7],
      count: 4,
    });
    expect(parseRecurrence('FREQ=DAILY;UNTIL=20240110T233000Z')).toMatchObject({
      until: { kind: 'instant', at: Date.UTC(2024, 0, 10, 23, 30) },
    });
  });

  it('keeps blanks of an unsupported text and writes an instant UNTIL to the second', () => {
    expect(parseRecurrence('  FREQ=SOMETIMES ')).toEqual({ kind: 'unsupported', text: '  FREQ=SOMETIMES ' });
    const rule = ruleWithLimits(parseRecurrence('FREQ=DAILY;COUNT=4') as SupportedRule, {
      until: { kind: 'instant', at: Date.UTC(2024, 0, 10, 23, 30, 59, 999) },
    });
    expect(formatRecurrence(rule)).toBe('FREQ=DAILY;UNTIL=20240110T233059Z');
  });
});

describe('dateWithinUntil', () => {
  it('counts an instant UNTIL by its UTC date and includes the bound', () => {
    const until = { kind: 'instant', at: Date.UTC(2024, 0, 10, 23, 30) } as const;
    expect(dateWithinUntil(until, '2024-01-10')).toBe(true);
    expect(dateWithinUntil(until, '2024-01-11')).toBe(false);
    expect(dateWithinUntil({ kind: 'date', date: '2024-01-10' }, '2024-01-10')).toBe(true);
    expect(dateWithinUntil(undefined, '9999-12-31')).toBe(true);
  });
});
