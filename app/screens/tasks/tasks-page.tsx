// Tasks: every task, open or done, grouped by area.

import { useMemo, useState, type ReactNode } from 'react';
import { useTasks } from '../../data/live-query';
import { useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { SegmentedControl } from '../../ui/segmented-control';
import { addTaskFromText } from '../quick-add/add-task';
import { AddRow, EmptyLine, ListGroup, TaskRows } from '../rows/rows';
import { usePageDay, useTaskRowContext } from '../rows/use-rows';
import { taskGroups, type TaskView } from './task-groups';
import { reportBackgroundError } from '../../platform/errors';

const views = [
  { value: 'open', label: 'Open' },
  { value: 'done', label: 'Done' },
] as const;

export function TasksPage(): ReactNode {
  const [view, setView] = useState<TaskView>('open');
  const { zone, today } = usePageDay();
  const tasks = useTasks();
  const areas = useAreas();
  const save = useSave();
  const rows = useTaskRowContext(tasks, zone, today);
  const groups = useMemo(
    () => (tasks && areas ? taskGroups({ tasks, areas, view }) : undefined),
    [tasks, areas, view],
  );

  return (
    <div className="page">
      <PageHeader
        title="Tasks"
        actions={<SegmentedControl value={view} options={views} label="Show" onChange={setView} />}
      />
      <div className="page-scroll">
        <div className="page-column">
          {groups?.length === 0 && <EmptyLine text={view === 'open' ? 'No open tasks.' : 'No completed tasks.'} />}
          {groups?.map((group) => (
            <ListGroup key={group.key} title={group.title} count={group.tasks.length}>
              <TaskRows tasks={group.tasks} context={rows} shouldShowDate />
            </ListGroup>
          ))}
          {view === 'open' && groups !== undefined && (
            <AddRow
              placeholder="Add a task"
              onAdd={(text) => {
                addTaskFromText({ text, areas: areas ?? [], save }).catch(reportBackgroundError);
              }}
            />
          )}
        </div>
      </div>
    </div>
  );
}
