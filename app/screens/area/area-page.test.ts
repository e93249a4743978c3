import { describe, expect, it } from 'vitest';
import { areaContentsText } from './area-page';

describe('what the question before deleting an area says', () => {
  it.each([
    [{ tasks: 0, events: 0, notes: 0 }, 'Nothing is filed under it.'],
    [{ tasks: 1, events: 0, notes: 0 }, '1 task is filed under it; it stays in the planner, under no area.'],
    [{ tasks: 3, events: 2, notes: 1 }, '3 tasks, 2 events and 1 note are filed under it; they stay in the planner, under no area.'],
    [{ tasks: 0, events: 1, notes: 4 }, '1 event and 4 notes are filed under it; they stay in the planner, under no area.'],
  ])('%o', (contents, text) => {
    expect(areaContentsText(contents)).toBe(text);
  });
});
