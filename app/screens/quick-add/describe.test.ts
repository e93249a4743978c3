import { expect, it } from 'vitest';
import { describeQuickAdd, previewLine } from './describe';
import { parseQuickAdd } from './parse';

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
