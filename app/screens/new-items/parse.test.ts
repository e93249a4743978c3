import { describe, expect, it } from 'vitest';
import { isIsoDate } from '../../time/time';
import { local } from '../../time/testing';
import { readDate, readTime } from '../format/entry';
import { nextWeekday, parseQuickAdd, type ParsedQuickAdd } from './parse';
import { seededRandom } from '../../platform/testing/seeded-random';

// Wednesday 2026-03-11 at noon UTC: the same date in every zone used here.
const now = Date.UTC(2026, 2, 11, 12, 0);

/** One line that tells what was parsed: kind | title | when | rule | area. */
function summary(parsed: ParsedQuickAdd, zone: string): string {
  let when = '';
  if (parsed.kind === 'event') {
    const t = parsed.timing;
    when = t.kind === 'allDay' ? `all day ${t.startDate} to ${t.endDate}` : `${local(t.start, zone)} to ${local(t.end, zone)}`;
    expect(t.kind === 'allDay' || t.timeZone === zone).toBe(true);
  }
  if (parsed.kind === 'task' && parsed.due) {
    const d = parsed.due;
    when = d.kind === 'date' ? `due date ${d.date}` : `due ${local(d.at, zone)}`;
    expect(d.kind === 'date' || d.timeZone === zone).toBe(true);
  }
  const rule = parsed.kind === 'note' ? '' : (parsed.recurrence ?? '');
  return [parsed.kind, parsed.title, when, rule, parsed.areaName ?? ''].join(' | ');
}

const examples: [string, string][] = [
  ['Team lunch tomorrow 12:30pm', 'event | Team lunch | 2026-03-12 12:30 to 2026-03-12 13:30 |  | '],
  ['Pay rent due friday', 'task | Pay rent | due date 2026-03-13 |  | '],
  // The due marker turns a time into a due time.
  ['Report by 5pm', 'task | Report | due 2026-03-11 17:00 |  | '],
  // The prefix wins over the due marker.
  ['/e Submit by 5pm', 'event | Submit | 2026-03-11 17:00 to 2026-03-11 18:00 |  | '],
  [
    'Standup every weekday 9:15am for 15 min',
    'event | Standup | 2026-03-11 09:15 to 2026-03-11 09:30 | FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR | ',
  ],
  ['Gym every monday 7am', 'event | Gym | 2026-03-16 07:00 to 2026-03-16 08:00 | FREQ=WEEKLY;BYDAY=MO | '],
  // A weekly rule repeats on the item's own weekday, so the event's start is one of its occurrences.
  ['Sync every week next friday 10am', 'event | Sync | 2026-03-13 10:00 to 2026-03-13 11:00 | FREQ=WEEKLY;BYDAY=FR | '],
  ['Call for 30m', 'event | Call | 2026-03-11 09:00 to 2026-03-11 09:30 |  | '],
  // A start without a marker takes the marker that puts it before the end.
  ['Meeting 11-1pm', 'event | Meeting | 2026-03-11 11:00 to 2026-03-11 13:00 |  | '],
  ['Meeting 3-4pm', 'event | Meeting | 2026-03-11 15:00 to 2026-03-11 16:00 |  | '],
  ['Meeting 11:30-12pm', 'event | Meeting | 2026-03-11 11:30 to 2026-03-11 12:00 |  | '],
  ['Meeting 10-11am', 'event | Meeting | 2026-03-11 10:00 to 2026-03-11 11:00 |  | '],
  // Neither marker puts the start first: the end's, and an end not after the start becomes start + 60 minutes.
  ['Meeting 12-12am', 'event | Meeting | 2026-03-11 00:00 to 2026-03-11 01:00 |  | '],
  ['/e Offsite', 'event | Offsite | all day 2026-03-11 to 2026-03-12 |  | '],
  // January 3 has passed this year.
  ['Offsite all day jan 3', 'event | Offsite | all day 2027-01-03 to 2027-01-04 |  | '],
  ['buy milk', 'task | Buy milk |  |  | '],
  // A bare number is no time, and the last word is not "at".
  ['Call mom at 5', 'task | Call mom at 5 |  |  | '],
  ['Meeting on monday 3pm', 'event | Meeting | 2026-03-16 15:00 to 2026-03-16 16:00 |  | '],
  ['/n Trip ideas tomorrow #work', 'note | Trip ideas |  |  | work'],
  ['/n', 'note | Untitled |  |  | '],
  ['/t', 'task | New task |  |  | '],
  ['/e', 'event | New event | all day 2026-03-11 to 2026-03-12 |  | '],
  // A free-standing "by" is the due marker.
  ['Stand by me', 'task | Stand me |  |  | '],
  // Only whole weekday and month names and their usual abbreviations are dates.
  ['Monitor logs', 'task | Monitor logs |  |  | '],
  ['Call maybe 5 people', 'task | Call maybe 5 people |  |  | '],
  ['Monthly report', 'task | Monthly report |  |  | '],
  ['Friends dinner at 7pm', 'event | Friends dinner | 2026-03-11 19:00 to 2026-03-11 20:00 |  | '],
  ['Mark 5 essays', 'task | Mark 5 essays |  |  | '],
  ['Decide 2 options', 'task | Decide 2 options |  |  | '],
  ['Check every monitor', 'task | Check every monitor |  |  | '],
  ['Gym thurs', 'task | Gym | due date 2026-03-12 |  | '],
  ['Gym every tues', 'task | Gym | due date 2026-03-17 | FREQ=WEEKLY;BYDAY=TU | '],
  ['Trip Sat. 9am', 'event | Trip | 2026-03-14 09:00 to 2026-03-14 10:00 |  | '],
  ['Call may 5 people', 'task | Call people | due date 2026-05-05 |  | '],
  // The forms' ways of writing a date.
  ['Party 15 Dec', 'task | Party | due date 2026-12-15 |  | '],
  ['Party 3rd march 8pm', 'event | Party | 2027-03-03 20:00 to 2027-03-03 21:00 |  | '],
  ['Trip Mar 11, 2028', 'task | Trip | due date 2028-03-11 |  | '],
  ['Trip 2026-4-2', 'task | Trip | due date 2026-04-02 |  | '],
  // An overnight range ends the next day.
  ['Late show 11pm-1am', 'event | Late show | 2026-03-11 23:00 to 2026-03-12 01:00 |  | '],
  ['Late show 11-1am', 'event | Late show | 2026-03-11 23:00 to 2026-03-12 01:00 |  | '],
  ['Night shift 22:00-06:30 friday', 'event | Night shift | 2026-03-13 22:00 to 2026-03-14 06:30 |  | '],
  // A dotted time, as the time fields read it.
  ['Standup 9.30am', 'event | Standup | 2026-03-11 09:30 to 2026-03-11 10:30 |  | '],
  ['Review 9.30-11am', 'event | Review | 2026-03-11 09:30 to 2026-03-11 11:00 |  | '],
  ['Buy 2.5 kg flour', 'task | Buy 2.5 kg flour |  |  | '],
  ['Dinner tomorrow or friday', 'task | Dinner or friday | due date 2026-03-12 |  | '],
  // An upper-case TO forms no 24-hour range.
  ['Review 10:00 TO 11:00', 'event | Review TO 11:00 | 2026-03-11 10:00 to 2026-03-11 11:00 |  | '],
  ['Pay #café bill', 'task | Pay é bill |  |  | caf'],
  // Further phrases of the grammar.
  ['Lunch with Tovi tomorrow 12:30pm', 'event | Lunch with Tovi | 2026-03-12 12:30 to 2026-03-12 13:30 |  | '],
  ['Meeting 2-3pm tomorrow for 2h', 'event | Meeting | 2026-03-12 14:00 to 2026-03-12 15:00 |  | '],
  ['Review 9:30 am to 1 pm', 'event | Review | 2026-03-11 09:30 to 2026-03-11 13:00 |  | '],
  ['Review 9:00–10:30', 'event | Review | 2026-03-11 09:00 to 2026-03-11 10:30 |  | '],
  ['Read for 1.5h', 'event | Read | 2026-03-11 09:00 to 2026-03-11 10:30 |  | '],
  ['Lunch noon', 'event | Lunch | 2026-03-11 12:00 to 2026-03-11 13:00 |  | '],
  ['Party 12am', 'event | Party | 2026-03-11 00:00 to 2026-03-11 01:00 |  | '],
  ['Water plants every day', 'task | Water plants |  | FREQ=DAILY | '],
  ['Pay rent every month', 'task | Pay rent |  | FREQ=MONTHLY;BYMONTHDAY=11 | '],
  ['Pay rent every month mar 20', 'task | Pay rent | due date 2026-03-20 | FREQ=MONTHLY;BYMONTHDAY=20 | '],
  ['Gym every mondays', 'task | Gym | due date 2026-03-16 | FREQ=WEEKLY;BYDAY=MO | '],
  ['every weekend', 'task | New task |  | FREQ=WEEKLY;BYDAY=WE | '],
  ['Trip #"deep work" friday', 'task | Trip | due date 2026-03-13 |  | deep work'],
  ['Trip #"deep work friday', 'task | Trip #"deep work | due date 2026-03-13 |  | '],
  ['Plan #one #two', 'task | Plan #two |  |  | one'],
  ['/events party', 'task | /events party |  |  | '],
  ['/TASK Lunch at noon', 'task | Lunch | due 2026-03-11 12:00 |  | '],
  ['Sync 12/25', 'task | Sync | due date 2026-12-25 |  | '],
  ['Sync 3/5', 'task | Sync | due date 2027-03-05 |  | '],
  ['Sync 3/11', 'task | Sync | due date 2026-03-11 |  | '],
  ['Trip Sept. 12th', 'task | Trip | due date 2026-09-12 |  | '],
  ['in 3 weeks plan', 'task | Plan | due date 2026-04-01 |  | '],
  ['Launch 2026-04-02 at 9:30', 'event | Launch | 2026-04-02 09:30 to 2026-04-02 10:30 |  | '],
  ['Dinner tonight 7pm', 'event | Dinner | 2026-03-11 19:00 to 2026-03-11 20:00 |  | '],
  ['Call at 5pm to confirm', 'event | Call to confirm | 2026-03-11 17:00 to 2026-03-11 18:00 |  | '],
  ['friday on', 'task | On | due date 2026-03-13 |  | '],
  ['wed', 'task | New task | due date 2026-03-11 |  | '],
  ['next wed', 'task | New task | due date 2026-03-18 |  | '],
  ['  lots   of\tspace  ', 'task | Lots of space |  |  | '],
];

describe('parseQuickAdd on Wednesday 2026-03-11', () => {
  for (const zone of ['Europe/Berlin', 'America/New_York']) {
    it.each(examples)(`${zone}: %s`, (text, expected) => {
      expect(summary(parseQuickAdd({ text, now, timeZone: zone }), zone)).toBe(expected);
    });
  }
});

describe('quick add and the date and time fields read alike', () => {
  const zone = 'Europe/Berlin';
  it.each(['tomorrow', 'next fri', 'in 3 days', '12/20', 'Dec 20', '20 December', 'Mar 11, 2027', '2026-04-02', 'sat'])(
    'the date %s',
    (phrase) => {
      const parsed = parseQuickAdd({ text: `Trip ${phrase}`, now, timeZone: zone });
      const due = parsed.kind === 'task' ? parsed.due : undefined;
      expect(due?.kind === 'date' ? due.date : undefined).toBe(readDate(phrase, { today: '2026-03-11' }));
      expect(due).toBeDefined();
    },
  );

  it.each(['9:30pm', '5 PM', 'at 7am', 'noon', '9.30am', '21:30', '12am'])('the time %s', (phrase) => {
    const parsed = parseQuickAdd({ text: `Call ${phrase}`, now, timeZone: zone });
    const start = parsed.kind === 'event' && parsed.timing.kind === 'timed' ? local(parsed.timing.start, zone).slice(11) : undefined;
    expect(start).toBe(readTime(phrase));
  });
});

describe('repeating events start on one of their occurrences', () => {
  // Saturday 2026-03-14 in Berlin.
  const saturday = Date.UTC(2026, 2, 14, 12, 0);
  const zone = 'Europe/Berlin';

  it.each([
    ['Standup every weekday 9am', saturday, 'event | Standup | 2026-03-16 09:00 to 2026-03-16 10:00 | FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR | '],
    ['Gym every monday tomorrow 7am', now, 'event | Gym | 2026-03-16 07:00 to 2026-03-16 08:00 | FREQ=WEEKLY;BYDAY=MO | '],
    ['Review every month mar 20 3pm', now, 'event | Review | 2026-03-20 15:00 to 2026-03-20 16:00 | FREQ=MONTHLY;BYMONTHDAY=20 | '],
    ['Offsite every week all day 4/2', now, 'event | Offsite | all day 2026-04-02 to 2026-04-03 | FREQ=WEEKLY;BYDAY=TH | '],
  ])('%s', (text, at, expected) => {
    expect(summary(parseQuickAdd({ text, now: at, timeZone: zone }), zone)).toBe(expected);
  });
});

describe('text whose numbers make no real time or date', () => {
  const zone = 'Europe/Berlin';
  // The impossible phrase stays in the title; a real phrase after it is still read.
  it.each([
    ['Party 25:00', 'task | Party 25:00 |  |  | '],
    ['Party 13:00pm', 'task | Party 13:00pm |  |  | '],
    ['Party 13pm', 'task | Party 13pm |  |  | '],
    ['Call 9:75', 'task | Call 9:75 |  |  | '],
    ['Meeting 10-25pm', 'task | Meeting 10-25pm |  |  | '],
    ['Meeting 10:00 - 24:00', 'event | Meeting - 24:00 | 2026-03-11 10:00 to 2026-03-11 11:00 |  | '],
    ['Trip 2026-13-01', 'task | Trip 2026-13-01 |  |  | '],
    ['Trip 2026-02-29', 'task | Trip 2026-02-29 |  |  | '],
    ['Trip feb 30', 'task | Trip feb 30 |  |  | '],
    ['Trip feb 29', 'task | Trip feb 29 |  |  | '],
    ['Trip 2/30', 'task | Trip 2/30 |  |  | '],
    ['Trip 13/1', 'task | Trip 13/1 |  |  | '],
    ['Trip mar 0', 'task | Trip mar 0 |  |  | '],
    ['Trip feb 30 mar 5', 'task | Trip feb 30 | due date 2027-03-05 |  | '],
    ['Party 25:00 at 5pm', 'event | Party 25:00 | 2026-03-11 17:00 to 2026-03-11 18:00 |  | '],
    ['Trip in 9999999 days', 'task | Trip in 9999999 days |  |  | '],
    ['Trip in 99999999999999999999999 weeks', 'task | Trip in 99999999999999999999999 weeks |  |  | '],
    ['Trip 9999-12-31', 'task | Trip 9999-12-31 |  |  | '],
    ['Trip 0000-01-01', 'task | Trip 0000-01-01 |  |  | '],
    ['Nap for 0m', 'task | Nap for 0m |  |  | '],
    ['Nap for 0.4 min', 'task | Nap for 0.4 min |  |  | '],
    ['Retreat for 9000h', 'task | Retreat for 9000h |  |  | '],
    ['Retreat for 1' + '0'.repeat(400) + 'h', `task | Retreat for 1${'0'.repeat(400)}h |  |  | `],
  ])('%s', (text, expected) => {
    expect(summary(parseQuickAdd({ text, now, timeZone: zone }), zone)).toBe(expected);
  });
});

describe('dates and times that exist', () => {
  it('a time in the spring-forward gap lands after it', () => {
    const parsed = parseQuickAdd({ text: 'x 2026-03-29 2:30am', now, timeZone: 'Europe/Berlin' });
    expect(summary(parsed, 'Europe/Berlin')).toBe('event | X | 2026-03-29 03:30 to 2026-03-29 04:30 |  | ');
  });

  it('a long duration at the end of the last supported year stays in range', () => {
    const parsed = parseQuickAdd({ text: 'x 9998-12-31 11pm for 8760h', now, timeZone: 'Pacific/Kiritimati' });
    expect(parsed.kind).toBe('event');
    if (parsed.kind === 'event' && parsed.timing.kind === 'timed') {
      expect(local(parsed.timing.end, 'Pacific/Kiritimati')).toBe('9999-12-31 23:00');
    }
  });
});

describe('nextWeekday', () => {
  it.each([
    // start, weekday, next, result
    ['2026-03-13', 5, false, '2026-03-13'], // friday on a Friday is today
    ['2026-03-13', 5, true, '2026-03-20'], // next friday on a Friday is a week later
    ['2026-03-12', 5, true, '2026-03-13'], // next friday on a Thursday is tomorrow
    ['2026-03-11', 1, false, '2026-03-16'],
  ])('%s weekday %i next %s', (start, weekday, isNext, result) => {
    expect(nextWeekday(start, weekday, isNext)).toBe(result);
  });
});

// A small fixed random source, so a failure names a text that can be replayed.
function randomTexts(count: number, seed: number): string[] {
  const random = seededRandom(seed);
  const pieces = [
    ' ',
    '  ',
    '\t',
    '\u00a0',
    '\u2003',
    '/',
    '/e',
    '/t',
    '/n',
    '#',
    '"',
    '-',
    '–',
    ':',
    '.',
    '/',
    'every',
    'for',
    'at',
    'on',
    'by',
    'due',
    'all day',
    'all-day',
    'next',
    'in',
    'to',
    'TO',
    'am',
    'PM',
    'noon',
    'today',
    'tomorrow',
    'tonight',
    'mon',
    'friday',
    'sept',
    'feb',
    'dec',
    'weekday',
    'week',
    'month',
    'year',
    'day',
    'days',
    'weeks',
    'h',
    'min',
    '0',
    '00',
    '1',
    '9',
    '12',
    '13',
    '24',
    '25',
    '29',
    '30',
    '31',
    '60',
    '99',
    '2026',
    '9999',
    '0000',
    '-13-',
    '99999999999999999999',
    '1.5',
    'é',
    'ß',
    '😀',
    'x',
    'Q',
  ];
  return Array.from({ length: count }, () => {
    const parts = Math.floor(random() * 14);
    let text = '';
    for (let i = 0; i < parts; i += 1) text += pieces[Math.floor(random() * pieces.length)];
    return text;
  });
}

describe('parsing never throws and never builds an impossible item', () => {
  const zones = ['Europe/Berlin', 'America/New_York', 'Pacific/Kiritimati', 'Asia/Kathmandu', 'UTC'];
  it('holds for random text in several zones', () => {
    const texts = randomTexts(6000, 20260311);
    texts.forEach((text, n) => {
      if (text.trim() === '') return;
      const zone = zones[n % zones.length];
      let parsed: ParsedQuickAdd;
      try {
        parsed = parseQuickAdd({ text, now, timeZone: zone });
      } catch (error) {
        throw new Error(`parsing ${JSON.stringify(text)} in ${zone} threw ${String(error)}`, { cause: error });
      }
      const where = `${JSON.stringify(text)} in ${zone}`;
      expect(parsed.title.length, where).toBeGreaterThan(0);
      expect(parsed.title, where).toBe(parsed.title.trim());
      if (parsed.kind === 'event' && parsed.timing.kind === 'allDay') {
        expect(isIsoDate(parsed.timing.startDate) && isIsoDate(parsed.timing.endDate), where).toBe(true);
      }
      if (parsed.kind === 'event' && parsed.timing.kind === 'timed') {
        expect(Number.isInteger(parsed.timing.start) && parsed.timing.end > parsed.timing.start, where).toBe(true);
      }
      if (parsed.kind === 'task' && parsed.due?.kind === 'date') expect(isIsoDate(parsed.due.date), where).toBe(true);
      if (parsed.kind === 'task' && parsed.due?.kind === 'time') expect(Number.isInteger(parsed.due.at), where).toBe(true);
    });
  });
});
