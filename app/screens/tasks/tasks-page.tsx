// Tasks: every task, open or done, grouped by area. The page loads only the
// rows near the part of the list on screen (task-slice.ts).

import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { useSave } from '../../sync/save';
import { SegmentedControl } from '../../ui/segmented-control';
import { addTaskFromText } from '../new-items/add-task';
import type { Task } from '../../data/records';
import { AddRow, EmptyLine, taskRowFor } from '../rows/rows';
import { usePageDay, useTaskRowContext } from '../rows/use-rows';
import { VirtualGroups } from '../rows/virtual-groups';
import type { TaskView } from './task-groups';
import { useTaskSlice } from './task-slice';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const rowHeight = 36;

const views = [
  { value: 'open', label: 'Open' },
  { value: 'done', label: 'Done' },
] as const;

export function TasksPage(): ReactNode {
  const [view, setView] = useState<TaskView>('open');
  const { zone, today } = usePageDay();
  const areas = useAreas();
  const { groups, showRows } = useTaskSlice(view, areas);
  const loaded = useMemo(() => groups?.flatMap((g) => g.items.filter((t): t is Task => t !== undefined)), [groups]);
  const save = useSave();
  const rows = useTaskRowContext(loaded, zone, today);
  const scrollRef = useRef<HTMLDivElement>(null);
  const addRef = useRef<HTMLInputElement>(null);
  const renderTask = useCallback((task: Task) => taskRowFor(task, rows, { shouldShowDate: true }), [rows]);

  return (
    <div className="page">
      <PageHeader title="Tasks" actions={<SegmentedControl value={view} options={views} label="Show" onChange={setView} />} />
      <div className="page-scroll" ref={scrollRef}>
        <div className="page-column">
          {groups?.length === 0 &&
            (view === 'open' ? (
              <EmptyLine text="No open tasks." action={{ label: 'Add a task', onSelect: () => addRef.current?.focus() }} />
            ) : (
              <EmptyLine text="No completed tasks." />
            ))}
          {groups !== undefined && groups.length > 0 && (
            <VirtualGroups
              groups={groups}
              scrollRef={scrollRef}
              itemKey={taskKey}
              renderItem={renderTask}
              rowHeight={rowHeight}
              onRowsShown={showRows}
            />
          )}
          {view === 'open' && groups !== undefined && (
            <AddRow
              inputRef={addRef}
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
