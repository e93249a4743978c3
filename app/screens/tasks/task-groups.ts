// The Tasks page's groups: one per live area in the areas' order, then "No
// area" for tasks without an area or whose area is gone (deleted, say). Empty
// groups are dropped; tasks keep the order of the live list.

import type { Area, Task } from '../../data/records';

export type TaskView = 'open' | 'done';

interface TaskGroup {
  readonly key: string;
  readonly title: string;
  readonly tasks: readonly Task[];
}

const noAreaTitle = 'No area';

export function taskGroups(input: { tasks: readonly Task[]; areas: readonly Area[]; view: TaskView }): TaskGroup[] {
  const shown = input.tasks.filter((t) => t.deletedAt === undefined && (t.completedAt !== undefined) === (input.view === 'done'));
  const byArea = new Map<string, Task[]>(input.areas.map((a) => [a.id, []]));
  const noArea: Task[] = [];
  for (const task of shown) {
    const list = task.areaId === undefined ? undefined : byArea.get(task.areaId);
    (list ?? noArea).push(task);
  }
  const groups: TaskGroup[] = input.areas.map((a) => ({ key: a.id, title: a.name, tasks: byArea.get(a.id) ?? [] }));
  groups.push({ key: 'none', title: noAreaTitle, tasks: noArea });
  return groups.filter((g) => g.tasks.length > 0);
}
