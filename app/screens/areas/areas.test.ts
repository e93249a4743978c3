import { describe, expect, it } from 'vitest';
import { toastStore } from '../../ui/toast';
import { openTestPlanner } from '../testing/planner';
import { createArea, deleteArea, freeAreaColor } from './areas';
import { waitUntil } from '../../../tests/support/wait';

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

describe('deleting an area', () => {
  it('offers Undo, which brings the area back with what changed meanwhile', async () => {
    const planner = await openTestPlanner();
    try {
      const main = await planner.openWindow('main');
      const other = await planner.openWindow('note-other');
      const area = await createArea('Home', 'teal', main.save);
      await deleteArea(area, main.save);
      const toast = toastStore.get().toasts.at(-1);
      expect(toast).toMatchObject({ message: 'Area deleted', actionLabel: 'Undo' });
      const [deleted] = await planner.areas();
      expect(deleted?.deletedAt).toBeTypeOf('number');
      await other.save.areas([{ ...deleted!, name: 'House', updatedAt: deleted!.updatedAt + 1 }]);

      toast!.onAction!();
      await waitUntil('the area back', async () => (await planner.areas())[0]?.deletedAt === undefined, 10_000);
      expect(await planner.areas()).toMatchObject([{ id: area.id, name: 'House', color: 'teal' }]);
    } finally {
      await planner.close();
    }
  });
});
