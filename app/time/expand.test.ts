import { describe, expect, it } from 'vitest';
import type { Event } from '../data/records';
import { expandRule } from './engine';
import { expandEvents, expandSeries, firstPerSeries, isOccurrence, occurrencesBefore, recurrenceIdOf, winningExceptions } from './expand';
import { occurrenceRowId } from '../data/ids';
import type { RowProblem } from './problems';
import { dateRangeInterval } from './ranges';
import { parseRecurrence, type SupportedRule } from './rule';
import { allDay, at, event, local, timed } from './testing';
import { midnightOf } from './time';
import { Temporal } from 'temporal-polyfill';

/** Local "YYYY-MM-DD HH:mm" starts of a series' occurrences between two dates, in the series' zone. */
function starts(series: Event, first: string, last: string, viewer = 'UTC'): string[] {
  const zone = series.timing.kind === 'timed' ? series.timing.timeZone : viewer;
  return expandSeries({ series, exceptions: [], range: dateRangeInterval(first, last, zone), timeZone: viewer }).map((o) =>
    o.timing.kind === 'timed' ? local(o.timing.start, zone) : o.timing.startDate,
  );
}

const ny = 'America/New_York';

describe('examples of RFC 5545 within the subset (09:00 New York)', () => {
  const cases: [string, string, string, string, string[]][] = [
    // rule, start date, range first, range last, expected local starts (dates at 09:00 unless timed text given)
    ['FREQ=DAILY;COUNT=10', '1997-09-02', '1997-09-01', '1998-12-31', days('1997-09-', [2, 3, 4, 5, 6, 7, 8, 9, 10, 11])],
    [
      'FREQ=DAILY;INTERVAL=10;COUNT=5',
      '1997-09-02',
      '1997-09-01',
      '1998-12-31',
      ['1997-09-02', '1997-09-12', '1997-09-22', '1997-10-02', '1997-10-12'],
    ],
    ['FREQ=DAILY;INTERVAL=2', '1997-09-02', '1997-09-01', '1997-09-10', days('1997-09-', [2, 4, 6, 8, 10])],
    ['FREQ=WEEKLY;COUNT=4', '1997-09-02', '1997-09-01', '1998-12-31', ['1997-09-02', '1997-09-09', '1997-09-16', '1997-09-23']],
    [
      'FREQ=WEEKLY;COUNT=10;BYDAY=TU,TH',
      '1997-09-02',
      '1997-09-01',
      '1998-12-31',
      [...days('1997-09-', [2, 4, 9, 11, 16, 18, 23, 25, 30]), '1997-10-02'],
    ],
    [
      'FREQ=MONTHLY;COUNT=10;BYDAY=1FR',
      '1997-09-05',
      '1997-09-01',
      '1998-12-31',
      [
        '1997-09-05',
        '1997-10-03',
        '1997-11-07',
        '1997-12-05',
        '1998-01-02',
        '1998-02-06',
        '1998-03-06',
        '1998-04-03',
        '1998-05-01',
        '1998-06-05',
      ],
    ],
    [
      'FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU',
      '1997-09-07',
      '1997-09-01',
      '1998-12-31',
      [
        '1997-09-07',
        '1997-09-28',
        '1997-11-02',
        '1997-11-30',
        '1998-01-04',
        '1998-01-25',
        '1998-03-01',
        '1998-03-29',
        '1998-05-03',
        '1998-05-31',
      ],
    ],
    [
      'FREQ=MONTHLY;COUNT=6;BYDAY=-2MO',
      '1997-09-22',
      '1997-09-01',
      '1998-12-31',
      ['1997-09-22', '1997-10-20', '1997-11-17', '1997-12-22', '1998-01-19', '1998-02-16'],
    ],
    [
      'FREQ=MONTHLY;BYMONTHDAY=-3',
      '1997-09-28',
      '1997-09-01',
      '1998-02-28',
      ['1997-09-28', '1997-10-29', '1997-11-28', '1997-12-29', '1998-01-29', '1998-02-26'],
    ],
    [
      'FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15',
      '1997-09-02',
      '1997-09-01',
      '1998-12-31',
      [
        '1997-09-02',
        '1997-09-15',
        '1997-10-02',
        '1997-10-15',
        '1997-11-02',
        '1997-11-15',
        '1997-12-02',
        '1997-12-15',
        '1998-01-02',
        '1998-01-15',
      ],
    ],
    [
      'FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1',
      '1997-09-30',
      '1997-09-01',
      '1998-12-31',
      [
        '1997-09-30',
        '1997-10-01',
        '1997-10-31',
        '1997-11-01',
        '1997-11-30',
        '1997-12-01',
        '1997-12-31',
        '1998-01-01',
        '1998-01-31',
        '1998-02-01',
      ],
    ],
    [
      'FREQ=YEARLY;COUNT=6;BYMONTH=6,7',
      '1997-06-10',
      '1997-01-01',
      '2005-12-31',
      ['1997-06-10', '1997-07-10', '1998-06-10', '1998-07-10', '1999-06-10', '1999-07-10'],
    ],
    ['FREQ=YEARLY;BYDAY=20MO', '1997-05-19', '1997-01-01', '1999-12-31', ['1997-05-19', '1998-05-18', '1999-05-17']],
    [
      'FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13',
      '1997-09-02',
      '1997-09-01',
      '2000-12-31',
      ['1998-02-13', '1998-03-13', '1998-11-13', '1999-08-13', '2000-10-13'],
    ],
    [
      'FREQ=YEARLY;BYMONTH=3;BYDAY=TH',
      '1997-03-13',
      '1997-01-01',
      '1998-12-31',
      ['1997-03-13', '1997-03-20', '1997-03-27', '1998-03-05', '1998-03-12', '1998-03-19', '1998-03-26'],
    ],
    [
      'FREQ=MONTHLY;INTERVAL=2;BYDAY=TU',
      '1997-09-02',
      '1997-09-01',
      '1997-11-30',
      ['1997-09-02', '1997-09-09', '1997-09-16', '1997-09-23', '1997-09-30', '1997-11-04', '1997-11-11', '1997-11-18', '1997-11-25'],
    ],
  ];

  it.each(cases)('%s from %s', (rule, startDate, first, last, expected) => {
    const series = event({ timing: timed(`${startDate} 09:00`, `${startDate} 10:00`, ny), recurrence: rule });
    // 09:00 local in summer (EDT) and in winter (EST) alike.
    expect(starts(series, first, last)).toEqual(expected.map((d) => `${d} 09:00`));
  });

  it('daily until 24 December 1997 (an instant UNTIL)', () => {
    const series = event({ timing: timed('1997-09-02 09:00', '1997-09-02 10:00', ny), recurrence: 'FREQ=DAILY;UNTIL=19971224T000000Z' });
    const found = starts(series, '1997-09-01', '1998-12-31');
    expect(found).toHaveLength(113);
    expect(found.at(-1)).toBe('1997-12-23 09:00');
    // UNTIL on an occurrence's own instant keeps it.
    const toTheInstant = event({ ...series, recurrence: 'FREQ=DAILY;UNTIL=19970905T130000Z' });
    expect(starts(toTheInstant, '1997-09-01', '1997-09-30')).toEqual(days('1997-09-', [2, 3, 4, 5]).map((d) => `${d} 09:00`));
  });
});

function days(prefix: string, list: number[]): string[] {
  return list.map((d) => `${prefix}${String(d).padStart(2, '0')}`);
}

describe('daylight-saving changes', () => {
  it.each([
    // zone, daily start time, first date, last date, local starts, utc ids
    [
      'Europe/Berlin',
      '2024-03-30 09:00',
      '2024-03-30',
      '2024-04-01',
      ['2024-03-30 09:00', '2024-03-31 09:00', '2024-04-01 09:00'],
      ['2024-03-30T08:00:00Z', '2024-03-31T07:00:00Z', '2024-04-01T07:00:00Z'],
    ],
    [
      'Europe/Berlin',
      '2024-03-30 02:30',
      '2024-03-30',
      '2024-04-01',
      ['2024-03-30 02:30', '2024-03-31 03:30', '2024-04-01 02:30'],
      ['2024-03-30T01:30:00Z', '2024-03-31T01:30:00Z', '2024-04-01T00:30:00Z'],
    ],
    [
      'America/New_York',
      '2024-11-02 01:30',
      '2024-11-02',
      '2024-11-04',
      ['2024-11-02 01:30', '2024-11-03 01:30', '2024-11-04 01:30'],
      ['2024-11-02T05:30:00Z', '2024-11-03T05:30:00Z', '2024-11-04T06:30:00Z'],
    ],
    [
      'Australia/Sydney',
      '2024-10-05 02:30',
      '2024-10-05',
      '2024-10-07',
      ['2024-10-05 02:30', '2024-10-06 03:30', '2024-10-07 02:30'],
      ['2024-10-04T16:30:00Z', '2024-10-05T16:30:00Z', '2024-10-06T15:30:00Z'],
    ],
    [
      'America/Santiago',
      '2024-09-07 00:30',
      '2024-09-07',
      '2024-09-09',
      ['2024-09-07 00:30', '2024-09-08 01:30', '2024-09-09 00:30'],
      ['2024-09-07T04:30:00Z', '2024-09-08T04:30:00Z', '2024-09-09T03:30:00Z'],
    ],
  ])('%s daily from %s', (zone, start, first, last, localStarts, ids) => {
    const series = event({ timing: timed(start, start, zone), recurrence: 'FREQ=DAILY' });
    const found = expandSeries({ series, exceptions: [], range: dateRangeInterval(first, last, zone), timeZone: zone });
    expect(found.map((o) => local((o.timing as { start: number }).start, zone))).toEqual(localStarts);
    expect(found.map((o) => o.recurrenceId)).toEqual(ids);
  });

  it('keeps the absolute length of an occurrence that spans the change', () => {
    const zone = 'Europe/Berlin';
    const series = event({ timing: timed('2024-03-29 23:00', '2024-03-30 05:00', zone), recurrence: 'FREQ=DAILY;COUNT=3' });
    const found = expandSeries({ series, exceptions: [], range: dateRangeInterval('2024-03-29', '2024-04-02', zone), timeZone: zone });
    expect(found.map((o) => o.timing.kind === 'timed' && local(o.timing.end, zone))).toEqual([
      '2024-03-30 05:00',
      '2024-03-31 06:00',
      '2024-04-01 05:00',
    ]);
  });

  it('makes one occurrence of a day the zone skips, and lets it take no COUNT slot', () => {
    // Samoa went from 29 December 2011 straight to 31 December.
    const zone = 'Pacific/Apia';
    const ids = (rule: string, first: string, last: string) => {
      const series = event({ timing: timed('2011-12-28 10:00', '2011-12-28 11:00', zone), recurrence: rule });
      return {
        series,
        ids: expandSeries({ series, exceptions: [], range: dateRangeInterval(first, last, zone), timeZone: zone }).map(
          (o) => o.recurrenceId,
        ),
      };
    };
    const daily = ids('FREQ=DAILY', '2011-12-28', '2012-01-01');
    expect(daily.ids).toEqual(['2011-12-28T20:00:00Z', '2011-12-29T20:00:00Z', '2011-12-30T20:00:00Z', '2011-12-31T20:00:00Z']);
    const counted = ids('FREQ=DAILY;COUNT=5', '2011-12-01', '2012-01-31');
    expect(counted.ids).toEqual([...daily.ids, '2012-01-01T20:00:00Z']);
    // Counted from the start also when the range begins after the skipped day.
    expect(ids('FREQ=DAILY;COUNT=5', '2012-01-01', '2012-01-31').ids).toEqual(['2011-12-31T20:00:00Z', '2012-01-01T20:00:00Z']);
    expect(occurrencesBefore(counted.series, '2012-01-01T20:00:00Z')).toBe(4);
    expect(isOccurrence(counted.series, '2012-01-01T20:00:00Z')).toBe(true);
  });

  it('places all-day occurrences on the viewer days, 23 hours long on the spring change', () => {
    const series = event({ timing: allDay('2024-03-30', '2024-03-31'), recurrence: 'FREQ=DAILY;COUNT=2' });
    const [, second] = expandSeries({
      series,
      exceptions: [],
      range: dateRangeInterval('2024-03-01', '2024-04-30', 'Europe/Berlin'),
      timeZone: 'Europe/Berlin',
    });
    expect(second.timing).toEqual(allDay('2024-03-31', '2024-04-01'));
  });

  it('shows the all-day occurrences that a range cuts at either end, days from a change of the viewer clock', () => {
    // New York goes from UTC-5 to UTC-4 on 10 March 2024. The range starts in
    // the last half hour of 8 March and ends in the first half hour of 11 March.
    const series = event({ timing: allDay('2024-03-01', '2024-03-02'), recurrence: 'FREQ=DAILY' });
    const range = { start: at('2024-03-08 23:30', ny), end: at('2024-03-11 00:30', ny) };
    const found = expandSeries({ series, exceptions: [], range, timeZone: ny });
    expect(found.map((o) => o.recurrenceId)).toEqual(['2024-03-08', '2024-03-09', '2024-03-10', '2024-03-11']);
  });
});

describe('month ends, leap days, COUNT and UNTIL', () => {
  const cases: [string, string, string, string, string[]][] = [
    ['FREQ=MONTHLY', '2024-01-31', '2024-01-01', '2024-07-31', ['2024-01-31', '2024-03-31', '2024-05-31', '2024-07-31']],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', '2024-01-31', '2024-01-01', '2024-04-30', ['2024-01-31', '2024-02-29', '2024-03-31', '2024-04-30']],
    ['FREQ=YEARLY', '2024-02-29', '2024-01-01', '2032-12-31', ['2024-02-29', '2028-02-29', '2032-02-29']],
    ['FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1', '2024-02-29', '2024-01-01', '2026-12-31', ['2024-02-29', '2025-02-28', '2026-02-28']],
    ['FREQ=MONTHLY;BYMONTHDAY=30;BYMONTH=2', '2024-01-01', '2024-01-01', '2030-12-31', []],
    ['FREQ=DAILY;COUNT=3', '2024-01-01', '2024-01-01', '2024-12-31', ['2024-01-01', '2024-01-02', '2024-01-03']],
    ['FREQ=DAILY;COUNT=3', '2024-01-01', '2024-01-04', '2024-12-31', []],
    ['FREQ=WEEKLY;BYDAY=MO', '2024-01-03', '2024-01-01', '2024-01-16', ['2024-01-08', '2024-01-15']],
    ['FREQ=DAILY;UNTIL=20240103', '2024-01-01', '2024-01-01', '2024-01-31', ['2024-01-01', '2024-01-02', '2024-01-03']],
    ['FREQ=DAILY;UNTIL=20240110T000000Z', '2024-01-09', '2024-01-01', '2024-01-31', ['2024-01-09', '2024-01-10']],
  ];
  it.each(cases)('all-day %s from %s', (rule, startDate, first, last, expected) => {
    const series = event({ timing: allDay(startDate, addOne(startDate)), recurrence: rule });
    expect(starts(series, first, last)).toEqual(expected);
  });

  it('applies a date UNTIL on the local date of a timed series', () => {
    const series = event({ timing: timed('2024-01-08 22:00', '2024-01-08 23:00', ny), recurrence: 'FREQ=DAILY;UNTIL=20240110' });
    // 10 January 22:00 in New York is 11 January 03:00 UTC, and still in.
    expect(starts(series, '2024-01-01', '2024-01-31')).toEqual(['2024-01-08 22:00', '2024-01-09 22:00', '2024-01-10 22:00']);
  });

  it('ends at an instant UNTIL that falls between the wall times of two offsets', () => {
    // Berlin leaves summer time on 27 October 2024. The window the engine is
    // asked for reaches UNTIL read with the summer offset, so it holds 28
    // October 09:00 CET (08:00 UTC), which comes after UNTIL (07:30 UTC).
    const series = event({
      timing: timed('2024-10-20 09:00', '2024-10-20 10:00', 'Europe/Berlin'),
      recurrence: 'FREQ=DAILY;UNTIL=20241028T073000Z',
    });
    expect(starts(series, '2024-10-25', '2024-10-31').slice(-2)).toEqual(['2024-10-26 09:00', '2024-10-27 09:00']);
  });

  it('finds a three-day all-day occurrence from a range that covers only its Wednesday', () => {
    const series = event({ timing: allDay('2024-01-01', '2024-01-04'), recurrence: 'FREQ=WEEKLY' });
    const found = expandSeries({ series, exceptions: [], range: dateRangeInterval('2024-01-10', '2024-01-10', 'UTC'), timeZone: 'UTC' });
    expect(found.map((o) => o.recurrenceId)).toEqual(['2024-01-08']);
  });

  it('leaves out occurrences that only touch the range', () => {
    const series = event({ timing: timed('2024-01-01 09:00', '2024-01-01 10:00', 'UTC'), recurrence: 'FREQ=DAILY' });
    const found = expandSeries({
      series,
      exceptions: [],
      range: { start: at('2024-01-02 10:00', 'UTC'), end: at('2024-01-03 09:00', 'UTC') },
      timeZone: 'UTC',
    });
    expect(found).toEqual([]);
  });

  it('answers isOccurrence and occurrencesBefore', () => {
    const series = event({ timing: timed('2024-01-03 09:00', '2024-01-03 10:00', 'UTC'), recurrence: 'FREQ=WEEKLY;BYDAY=MO;COUNT=3' });
    expect(isOccurrence(series, '2024-01-03T09:00:00Z')).toBe(false);
    expect(isOccurrence(series, '2024-01-08T09:00:00Z')).toBe(true);
    expect(isOccurrence(series, '2024-01-29T09:00:00Z')).toBe(false);
    expect(isOccurrence(series, '2024-01-08')).toBe(false);
    expect(isOccurrence(series, '2024-02-30T09:00:00Z')).toBe(false);
    expect(occurrencesBefore(series, '2024-01-22T09:00:00Z')).toBe(2);
  });

  it('gives each series its own occurrences when rules, starts and zones repeat across series and ranges', () => {
    const rule = 'FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5';
    const monday = event({ timing: timed('2024-01-01 09:00', '2024-01-01 10:00', ny), recurrence: rule });
    const wednesday = event({ timing: timed('2024-01-03 09:00', '2024-01-03 10:00', ny), recurrence: rule });
    const tokyo = event({ timing: timed('2024-01-01 09:00', '2024-01-01 10:00', 'Asia/Tokyo'), recurrence: rule });
    const daily = event({ timing: timed('2024-01-01 09:00', '2024-01-01 10:00', ny), recurrence: 'FREQ=DAILY;COUNT=2' });
    const at9 = (dates: string[]) => dates.map((d) => `2024-01-${d} 09:00`);
    expect(starts(monday, '2024-02-01', '2024-02-29')).toEqual([]);
    expect(starts(monday, '2024-01-01', '2024-01-31')).toEqual(at9(['01', '03', '08', '10', '15']));
    expect(starts(wednesday, '2024-01-01', '2024-01-31')).toEqual(at9(['03', '08', '10', '15', '17']));
    expect(starts(tokyo, '2024-01-01', '2024-01-31')).toEqual(at9(['01', '03', '08', '10', '15']));
    expect(starts(daily, '2024-01-01', '2024-01-31')).toEqual(at9(['01', '02']));
    expect(starts(monday, '2024-01-09', '2024-01-31')).toEqual(at9(['10', '15']));
  });

  it('asks the engine with wall-clock times and no zone', () => {
    const rule = parseRecurrence('FREQ=WEEKLY;BYDAY=MO') as SupportedRule;
    const found = expandRule({ rule, start: midnightOf('2024-01-03'), from: midnightOf('2024-01-01'), to: midnightOf('2024-01-15') });
    expect(found.map(String)).toEqual(['2024-01-08T00:00:00', '2024-01-15T00:00:00']);
    expect(expandRule({ rule, start: midnightOf('2024-01-03'), from: midnightOf('2024-01-15'), to: midnightOf('2024-01-01') })).toEqual([]);
  });

  it('keeps the engine times exact to the millisecond in the far future too', () => {
    const rule = parseRecurrence('FREQ=DAILY') as SupportedRule;
    // In the year 200000 the fourth of these times, read as a number of
    // nanoseconds, is no longer exact to the millisecond.
    for (const year of [2024, 200000]) {
      const start = Temporal.PlainDateTime.from({ year, month: 1, day: 1, hour: 9, minute: 30, second: 15, millisecond: 6 });
      const found = expandRule({ rule, start, from: start, to: start.add({ days: 3 }) });
      expect(found.map((date) => date.toString())).toEqual([0, 1, 2, 3].map((days) => start.add({ days }).toString()));
    }
  });
});

function addOne(date: string): string {
  return new Date(Date.parse(date) + 86400000).toISOString().slice(0, 10);
}

describe('exceptions', () => {
  const zone = 'Europe/Berlin';
  const series = event({
    id: 'aaaaaaaa-0000-4000-8000-000000000001',
    timing: timed('2024-01-01 09:00', '2024-01-01 10:00', zone),
    recurrence: 'FREQ=DAILY',
    title: 'Standup',
  });
  const jan3 = recurrenceIdOf(timed('2024-01-03 09:00', '2024-01-03 10:00', zone));
  const jan20 = recurrenceIdOf(timed('2024-01-20 09:00', '2024-01-20 10:00', zone));
  const range = dateRangeInterval('2024-01-01', '2024-01-05', zone);
  const exception = (fields: Partial<Event> & { recurrenceId: string }) =>
    event({
      id: occurrenceRowId(series.id, fields.recurrenceId),
      seriesId: series.id,
      timing: timed('2024-01-03 09:00', '2024-01-03 10:00', zone),
      ...fields,
    });

  it('moves, cancels and restores occurrences', () => {
    const moved = exception({
      recurrenceId: jan3,
      timing: timed('2024-01-03 15:00', '2024-01-03 16:00', zone),
      title: 'Moved',
      updatedAt: 5,
    });
    const fromOutside = exception({ recurrenceId: jan20, timing: timed('2024-01-02 07:00', '2024-01-02 08:00', zone), updatedAt: 5 });
    const result = expandSeries({ series, exceptions: [moved, fromOutside], range, timeZone: zone });
    expect(result.map((o) => [local((o.timing as { start: number }).start, zone), o.event.title])).toEqual([
      ['2024-01-01 09:00', 'Standup'],
      ['2024-01-02 07:00', 'Event'],
      ['2024-01-02 09:00', 'Standup'],
      ['2024-01-03 15:00', 'Moved'],
      ['2024-01-04 09:00', 'Standup'],
      ['2024-01-05 09:00', 'Standup'],
    ]);
    expect(result.every((o) => o.seriesId === series.id)).toBe(true);

    const cancelled = exception({ recurrenceId: jan3, status: 'cancelled', updatedAt: 6 });
    expect(expandSeries({ series, exceptions: [moved, cancelled], range, timeZone: zone })).toHaveLength(4);

    const deletedLater = { ...cancelled, deletedAt: 7, updatedAt: 7 };
    const restored = expandSeries({ series, exceptions: [moved, deletedLater], range, timeZone: zone });
    expect(restored.map((o) => o.event.title)).toEqual(Array(5).fill('Standup'));
  });

  it('takes away an occurrence moved out of the range, of a start with milliseconds as of an all-day date', () => {
    const start = at('2024-01-01 09:00', zone) + 250;
    const withMilliseconds = event({ timing: { kind: 'timed', start, end: start + 3600000, timeZone: zone }, recurrence: 'FREQ=DAILY' });
    const days = event({ timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=DAILY' });
    const cases = [
      [withMilliseconds, '2024-01-03T08:00:00Z', timed('2024-02-10 09:00', '2024-02-10 10:00', zone)],
      [days, '2024-01-03', allDay('2024-02-10', '2024-02-11')],
    ] as const;
    for (const [moving, recurrenceId, timing] of cases) {
      const moved = event({ id: occurrenceRowId(moving.id, recurrenceId), seriesId: moving.id, recurrenceId, timing, updatedAt: 5 });
      const shown = expandSeries({ series: moving, exceptions: [moved], range, timeZone: zone }).map((o) => o.recurrenceId);
      expect(shown).toHaveLength(4);
      expect(shown).not.toContain(recurrenceId);
    }
  });

  it('picks the winner by updatedAt, then the own series, then the larger id', () => {
    const child = event({
      id: 'bbbbbbbb-0000-4000-8000-000000000001',
      timing: series.timing,
      recurrence: 'FREQ=DAILY',
      splitFromId: series.id,
    });
    const parentRow = exception({ recurrenceId: jan3, title: 'parent', updatedAt: 9 });
    const ownRow = event({
      id: occurrenceRowId(child.id, jan3),
      seriesId: child.id,
      recurrenceId: jan3,
      timing: parentRow.timing,
      title: 'own',
      updatedAt: 9,
    });
    expect(winningExceptions(child, [parentRow, ownRow]).get(jan3)?.title).toBe('own');
    expect(winningExceptions(child, [{ ...parentRow, updatedAt: 10 }, ownRow]).get(jan3)?.title).toBe('parent');
  });

  it('ignores exceptions that are no longer occurrences and hides a cancelled series', () => {
    const stale = exception({ recurrenceId: '2024-01-03T09:30:00Z', title: 'stale' });
    expect(expandSeries({ series, exceptions: [stale], range, timeZone: zone }).map((o) => o.event.title)).not.toContain('stale');
    const visible = exception({ recurrenceId: jan3, title: 'visible' });
    expect(expandSeries({ series: { ...series, status: 'cancelled' }, exceptions: [visible], range, timeZone: zone })).toEqual([]);
  });

  it('shows a single event with an unsupported rule once, at its own timing', () => {
    const single = event({ timing: timed('2024-01-02 12:00', '2024-01-02 13:00', zone), recurrence: 'FREQ=HOURLY' });
    const found = expandEvents({ events: [single], range, timeZone: zone });
    expect(found.map((o) => o.recurrenceId)).toEqual([recurrenceIdOf(single.timing)]);
    expect(found[0].event.recurrence).toBe('FREQ=HOURLY');
  });
});

describe('malformed synced rows', () => {
  it('skips and reports each bad row while the rest of the calendar shows', () => {
    const zone = 'Europe/Berlin';
    const good = event({ title: 'good', timing: timed('2024-01-01 09:00', '2024-01-01 10:00', zone), recurrence: 'FREQ=DAILY' });
    const badZone = event({
      title: 'bad zone',
      timing: { kind: 'timed', start: good.timing.kind === 'timed' ? good.timing.start : 0, end: 0, timeZone: 'Mars/Olympus' },
    });
    const badDate = event({ title: 'bad date', timing: allDay('2024-02-30', '2024-03-01'), recurrence: 'FREQ=DAILY' });
    const hugeInstant = event({ title: 'huge', timing: { kind: 'timed', start: 1e20, end: 1e20, timeZone: zone } });
    const runaway = event({
      title: 'runaway',
      timing: timed('1700-01-01 09:00', '1700-01-01 10:00', zone),
      recurrence: 'FREQ=DAILY;COUNT=900000',
    });
    const badException = event({ seriesId: good.id, recurrenceId: 'yesterday', timing: good.timing, title: 'bad id' });
    const badExceptionTiming = event({
      seriesId: good.id,
      recurrenceId: recurrenceIdOf(good.timing),
      timing: allDay('2024-13-01', '2024-13-02'),
      title: 'bad timing',
      updatedAt: 9,
    });
    const problems: RowProblem[] = [];
    const found = expandEvents({
      events: [badZone, good, badDate, hugeInstant, runaway, badException, badExceptionTiming],
      range: dateRangeInterval('2024-01-01', '2024-01-02', zone),
      timeZone: zone,
      onProblem: (p) => problems.push(p),
    });
    expect(found.map((o) => o.event.title)).toEqual(['good', 'good']);
    expect(problems.map((p) => p.id).sort()).toEqual(
      [badZone.id, badDate.id, hugeInstant.id, runaway.id, badException.id, badExceptionTiming.id].sort(),
    );
    expect(problems.find((p) => p.id === runaway.id)?.reason).toMatch(/could not be expanded/);
  });

  it('shows the single all-day events that share a day with the range, near it and far off', () => {
    const singles = [
      ['2024-02-10', '2024-04-10'],
      ['2024-02-20', '2024-03-02'],
      ['2024-02-20', '2024-03-01'],
      ['2024-03-31', '2024-04-01'],
      ['2024-04-01', '2024-04-02'],
      ['2024-06-01', '2024-06-02'],
    ].map(([first, end]) => event({ title: first, timing: allDay(first!, end!) }));
    const found = expandEvents({
      events: singles,
      range: dateRangeInterval('2024-03-01', '2024-03-31', 'Europe/Berlin'),
      timeZone: 'Europe/Berlin',
    });
    expect(found.map((o) => o.event.title)).toEqual(['2024-02-10', '2024-02-20', '2024-03-31']);
  });

  it('keeps the order of the rows, each row sorted by start', () => {
    const daily = event({ title: 'daily', timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=DAILY' });
    const single = event({ title: 'single', timing: allDay('2024-01-01', '2024-01-02') });
    const weekly = event({ title: 'weekly', timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=WEEKLY' });
    const found = expandEvents({
      events: [weekly, single, daily],
      range: dateRangeInterval('2024-01-01', '2024-01-02', 'UTC'),
      timeZone: 'UTC',
    });
    expect(found.map((o) => `${o.event.title} ${o.recurrenceId}`)).toEqual([
      'weekly 2024-01-01',
      'single 2024-01-01',
      'daily 2024-01-01',
      'daily 2024-01-02',
    ]);
  });

  it('expands one list for each range and again after it changes in place, reporting its bad rows every time', () => {
    const single = event({ title: 'single', timing: allDay('2024-01-01', '2024-01-02') });
    const daily = event({ title: 'daily', timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=DAILY' });
    const bad = event({ title: 'bad', timing: allDay('2024-02-30', '2024-03-01') });
    const events = [single, daily, bad];
    const problems: RowProblem[] = [];
    const shown = (date: string) =>
      expandEvents({ events, range: dateRangeInterval(date, date, 'UTC'), timeZone: 'UTC', onProblem: (p) => problems.push(p) }).map(
        (o) => `${o.event.title} ${o.recurrenceId}`,
      );
    expect(shown('2024-01-01')).toEqual(['single 2024-01-01', 'daily 2024-01-01']);
    expect(shown('2024-01-02')).toEqual(['daily 2024-01-02']);
    events[0] = { ...single, recurrence: 'FREQ=DAILY' };
    expect(shown('2024-01-02')).toEqual(['single 2024-01-02', 'daily 2024-01-02']);
    events.push(event({ seriesId: daily.id, recurrenceId: '2024-01-02', timing: allDay('2024-01-02', '2024-01-03'), status: 'cancelled' }));
    expect(shown('2024-01-02')).toEqual(['single 2024-01-02']);
    expect(problems.map((p) => p.id)).toEqual([bad.id, bad.id, bad.id, bad.id]);
  });

  it('keeps the first occurrence of each series in order', () => {
    const a = event({ timing: allDay('2024-01-01', '2024-01-02'), recurrence: 'FREQ=DAILY' });
    const found = expandEvents({ events: [a], range: dateRangeInterval('2024-01-01', '2024-01-03', 'UTC'), timeZone: 'UTC' });
    expect(firstPerSeries(found).map((o) => o.recurrenceId)).toEqual(['2024-01-01']);
  });
});
