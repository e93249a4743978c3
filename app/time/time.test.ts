import { describe, expect, it } from 'vitest';
import { dayRange, timingTouchesDay } from './ranges';
import { allDay, at, local } from './testing';
import { addDays, daysBetween, isIsoDate, isTimeOfDay, isValidTimeZone, msPerDay, timeInZone, toEpochMs } from './time';
import { instantToWall, utcMs, utcYearOf, wallToInstant } from './wall-clock';
import { Temporal } from 'temporal-polyfill';

const hour = 3600000;

describe('conversions across daylight-saving changes', () => {
  it.each([
    // zone, local time asked for, local time it lands on
    ['Europe/Berlin', '2024-03-31 02:30', '2024-03-31 03:30'],
    ['Europe/Berlin', '2024-10-27 02:30', '2024-10-27 02:30'],
    ['America/New_York', '2024-03-10 02:15', '2024-03-10 03:15'],
    ['Australia/Sydney', '2024-10-06 02:30', '2024-10-06 03:30'],
    ['America/Santiago', '2024-09-08 00:00', '2024-09-08 01:00'],
  ])('%s %s', (zone, asked, landed) => {
    expect(local(at(asked, zone), zone)).toBe(landed);
  });

  it('takes the earlier instant of a repeated wall time', () => {
    expect(toEpochMs('2024-10-27', '02:30', 'Europe/Berlin')).toBe(Date.UTC(2024, 9, 27, 0, 30));
    expect(toEpochMs('2024-11-03', '01:30', 'America/New_York')).toBe(Date.UTC(2024, 10, 3, 5, 30));
  });

  it('starts a day at 01:00 where midnight falls in the gap', () => {
    const day = dayRange('2024-09-08', 'America/Santiago');
    expect(local(day.start, 'America/Santiago')).toBe('2024-09-08 01:00');
    expect(day.end - day.start).toBe(23 * hour);
  });

  it('gives days of 23 and 25 hours', () => {
    const spring = dayRange('2024-03-31', 'Europe/Berlin');
    const autumn = dayRange('2024-10-27', 'Europe/Berlin');
    expect(spring.end - spring.start).toBe(23 * hour);
    expect(autumn.end - autumn.start).toBe(25 * hour);
  });

  it('cuts seconds off the time of day', () => {
    expect(timeInZone(at('2024-05-01 09:59', 'Asia/Tokyo') + 59999, 'Asia/Tokyo')).toBe('09:59');
  });

  // The fast wall-time conversion of the expansion must agree with the date
  // library everywhere, gaps and folds included, also when it jumps between
  // years (a series' start and the range a screen shows).
  it.each(['Europe/Berlin', 'America/New_York', 'Australia/Lord_Howe', 'America/Santiago', 'Asia/Kolkata', 'UTC'])(
    'fast wall conversion agrees with the date library in %s',
    (zone) => {
      for (let step = utcMs(2024, 1, 1); step < utcMs(2025, 1, 1); step += 15 * 60000 + 7 * hour) {
        for (const t of [step, step - 1095 * msPerDay]) {
          const pdt = Temporal.Instant.fromEpochMilliseconds(t).toZonedDateTimeISO('UTC').toPlainDateTime();
          expect(wallToInstant(t, zone)).toBe(pdt.toZonedDateTime(zone, { disambiguation: 'compatible' }).epochMilliseconds);
          const zoned = Temporal.Instant.fromEpochMilliseconds(t).toZonedDateTimeISO(zone);
          expect(instantToWall(t, zone)).toBe(zoned.toPlainDateTime().toZonedDateTime('UTC').epochMilliseconds);
        }
      }
    },
  );

  it('reads the UTC year of an instant as Date does, at the edges of years, centuries and eras', () => {
    const edges = [
      [1970, 1, 1],
      [2000, 3, 1],
      [2024, 12, 31],
      [2100, 3, 1],
      [1600, 1, 1],
      [0, 3, 1],
      [-1, 12, 31],
      [275760, 9, 13],
      [-271821, 4, 20],
    ].map(([y, m, d]) => utcMs(y!, m!, d!));
    for (const edge of edges) {
      for (const t of [edge - 1, edge, edge + msPerDay - 1]) {
        if (Math.abs(t) <= 8.64e15) expect(utcYearOf(t)).toBe(new Date(t).getUTCFullYear());
      }
    }
  });
});

describe('calendar arithmetic and validators', () => {
  it('adds days over leap days', () => {
    expect(addDays('2024-02-28', 1)).toBe('2024-02-29');
    expect(addDays('2024-03-01', -1)).toBe('2024-02-29');
    expect(daysBetween('2024-03-01', '2024-02-28')).toBe(-2);
    expect(daysBetween('2023-01-01', '2024-01-01') * msPerDay).toBe(365 * msPerDay);
  });

  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-13-01', false],
    ['2024-1-01', false],
    ['2024-04-31', false],
  ])('isIsoDate %s', (text, ok) => expect(isIsoDate(text)).toBe(ok));

  it.each([
    ['00:00', true],
    ['23:59', true],
    ['24:00', false],
    ['9:00', false],
    ['09:60', false],
  ])('isTimeOfDay %s', (text, ok) => expect(isTimeOfDay(text)).toBe(ok));

  it('checks zones', () => {
    expect(isValidTimeZone('Europe/Berlin')).toBe(true);
    expect(isValidTimeZone('Mars/Olympus')).toBe(false);
  });
});

describe('timingTouchesDay', () => {
  it('treats the end date and an end at midnight as exclusive', () => {
    expect(timingTouchesDay(allDay('2024-03-09', '2024-03-10'), '2024-03-10', 'Europe/Berlin')).toBe(false);
    const zone = 'Europe/Berlin';
    const endsAtMidnight = {
      kind: 'timed',
      start: at('2024-03-09 22:00', zone),
      end: at('2024-03-10 00:00', zone),
      timeZone: zone,
    } as const;
    expect(timingTouchesDay(endsAtMidnight, '2024-03-10', zone)).toBe(false);
    expect(timingTouchesDay(endsAtMidnight, '2024-03-09', zone)).toBe(true);
  });
});
