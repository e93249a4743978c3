import { describe, expect, it } from 'vitest';
import { freeAreaColor } from './areas';

const area = (color: string, deletedAt?: number) => ({ color, ...(deletedAt === undefined ? {} : { deletedAt }) });

describe('the colour offered for a new area', () => {
  it.each([
    ['no areas', [], 'purple'],
    ['the first two taken', [area('purple'), area('blue')], 'orange'],
    ['a deleted area frees its colour', [area('purple', 1), area('blue')], 'purple'],
    ['an unknown colour takes none', [area('chartreuse'), area('purple')], 'blue'],
    [
      'all taken: the one fewest areas have',
      ['purple', 'blue', 'orange', 'red', 'green', 'teal', 'pink', 'indigo', 'purple', 'blue'].map((c) => area(c)),
      'orange',
    ],
  ])('%s', (_, areas, expected) => {
    expect(freeAreaColor(areas)).toBe(expected);
  });
});
