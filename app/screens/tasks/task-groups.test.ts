import { expect, it } from 'vitest';
import type { Area } from '../../data/records';
import { task } from '../../time/testing';
import { taskGroups } from './task-groups';

const area = (id: string, name: string): Area => ({ id, name, color: 'blue', sortKey: id, createdAt: 1, updatedAt: 1, source: 'local' });

it('groups tasks by live area in the areas order, then No area', () => {
  const areas = [area('b', 'Work'), area('a', 'Home')];
  const tasks = [
    task({ title: 'Loose' }),
    task({ title: 'Fix sink', areaId: 'a' }),
    task({ title: 'Report', areaId: 'b' }),
    task({ title: 'Orphan', areaId: 'deleted-area' }),
    task({ title: 'Shipped', areaId: 'b', completedAt: 2 }),
    task({ title: 'Binned', areaId: 'a', deletedAt: 2 }),
    task({ title: 'Slides', areaId: 'b' }),
  ];
  const open = taskGroups({ tasks, areas, view: 'open' });
  expect(open.map((g) => [g.title, g.tasks.map((t) => t.title)])).toEqual([
    ['Work', ['Report', 'Slides']],
    ['Home', ['Fix sink']],
    ['No area', ['Loose', 'Orphan']],
  ]);
  expect(open.map((g) => g.key)).toEqual(['b', 'a', 'none']);
  expect(taskGroups({ tasks, areas, view: 'done' }).map((g) => [g.title, g.tasks.map((t) => t.title)])).toEqual([['Work', ['Shipped']]]);
});
