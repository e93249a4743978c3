import { describe, expect, it } from 'vitest';
import { describeQuickAdd, previewLine, quickAddProblems } from './describe';
import { parseQuickAdd } from '../new-items/parse';

const now = Date.UTC(2026, 2, 11, 12, 0);
const zone = 'Europe/Berlin';

it.each([
  ['Team lunch tomorrow 12:30pm', 'Event · Mar 12 · 12:30 PM – 1:30 PM'],
  ['Report by 5pm', 'Task · Mar 11 · 5 PM'],
  ['Pay rent due friday #home', 'Task · Mar 13 · #home'],
  ['Standup every weekday 9:15am for 15 min', 'Event · Mar 11 · 9:15 AM – 9:30 AM · Repeats'],
  ['Water plants every day', 'Task · Repeats'],
  ['/n Trip ideas tomorrow #work', 'Note · #work'],
  ['/e Offsite', 'Event · Mar 11 · All day'],
  ['buy milk', 'Task'],
])('%s', (text, description) => {
  expect(describeQuickAdd(parseQuickAdd({ text, now, timeZone: zone }), zone)).toBe(description);
});

it('joins title and description with a spaced middle dot', () => {
  expect(previewLine(parseQuickAdd({ text: 'Team lunch tomorrow 12:30pm', now, timeZone: zone }), zone)).toBe(
    'Team lunch  ·  Event · Mar 12 · 12:30 PM – 1:30 PM',
  );
});

describe('what the preview says was not understood', () => {
  const areas = [{ name: 'Work' }, { name: 'Home' }];
  it.each([
    ['Call mum #Family', ['No area named Family']],
    ['Call mum #work', []],
    ['Dinner 28/12', ['Not understood: 28/12']],
    ['Dinner 28.12.2026 7pm', ['Not understood: 28.12.2026']],
    ['Dinner 12/28/2026', ['Not understood: 12/28/2026']],
    ['Lunch 12-1', ['Not understood: 12-1']],
    ['Lunch 12 - 1:30 friday', ['Not understood: 12 -']],
    ['Plan trip next week', ['Not understood: next week']],
    ['Water plants every 2 days', ['Not understood: every 2 days']],
    ['Trip dec 28 - dec 30', ['Not understood: - dec 30']],
    ['Trip feb 30', ['Not understood: feb 30']],
    ['Call mom at 5', ['Not understood: at 5']],
    ['Party 25:00 tomorrow', ['Not understood: 25:00']],
    ['Dinner tomorrow or friday', ['Not understood: friday']],
    ['Review 10:00 TO 11:00', ['Not understood: TO 11:00']],
    ['Dentist tomorow', ['Not understood: tomorow']],
    ['Gym firday #Gym', ['No area named Gym', 'Not understood: firday']],
    // What the grammar reads, and ordinary words and numbers, raise nothing.
    ['Dinner 12/28', []],
    ['Party 15 Dec', []],
    ['Lunch 12-1pm', []],
    ['Buy 2-pack of 10 batteries', []],
    ['Trip 2026-13-01', ['Not understood: 2026-13-01']],
    ['Read 3 chapters tomorrow', []],
    ['Buy 2.5 kg flour', []],
    ['Watch Sunday Times', []],
    ['Version 1.2.3 release', []],
  ])('%s', (text, problems) => {
    expect(quickAddProblems(parseQuickAdd({ text, now, timeZone: zone }), areas)).toEqual(problems);
  });

  it('says nothing of areas while they load', () => {
    expect(quickAddProblems(parseQuickAdd({ text: 'Call mum #Family', now, timeZone: zone }))).toEqual([]);
  });
});
