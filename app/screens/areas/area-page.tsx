// An area's page: its upcoming events, its open tasks (with a row that adds
// one to this area) and its notes.

import { MoreHorizontal } from 'lucide-react';
import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import type { Task } from '../../data/records';
import { useEvents, useTasks } from '../../data/live-query';
import { useNotes } from '../../editor/note-records';
import { areaColor, deleteArea, useAreas } from './areas';
import { PageHeader } from '../../ui/page-header';
import { navigate } from '../../platform/navigation';
import { useSave } from '../../sync/save';
import { IconButton } from '../../ui/icon-button';
import { Menu } from '../../ui/menu';
import { addTaskFromText } from '../quick-add/add-task';
import { AddRow, EmptyLine, EventRow, ListGroup, taskRowFor } from '../rows/rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { openOccurrence, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { areaUpcomingEvents } from './area-events';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const rowHeight = 36;

export function AreaPage(props: { areaId: string }): ReactNode {
  const areas = useAreas();
  const events = useEvents();
  const tasks = useTasks();
  const notes = useNotes();
  const save = useSave();
  const { zone, today } = usePageDay();
  const rows = useTaskRowContext(tasks, zone, today);
  const area = areas?.find((candidate) => candidate.id === props.areaId);
  const occurrences = useMemo(
    () => (events && area ? areaUpcomingEvents({ events, areaId: area.id, today, timeZone: zone }) : []),
    [events, area, today, zone],
  );

  const scrollRef = useRef<HTMLDivElement>(null);
  const areaId = area?.id;
  const openTasks = useMemo(
    () => (tasks ?? []).filter((t) => t.areaId === areaId && t.deletedAt === undefined && t.completedAt === undefined),
    [tasks, areaId],
  );
  const renderTask = useCallback((task: Task) => taskRowFor(task, rows, true), [rows]);

  if (areas === undefined) return <div className="page" />;
  if (area === undefined) {
    return (
      <div className="page">
        <div className="page-scroll">
          <EmptyLine text="This area does not exist." />
        </div>
      </div>
    );
  }

  const areaNotes = (notes ?? []).filter((n) => n.areaId === area.id && n.deletedAt === undefined);
  const color = areaColor(area.color);
  const addRow = (
    <AddRow
      placeholder="Add a task"
      onAdd={(text) => {
        addTaskFromText({ text, areas, fallbackAreaId: area.id, save }).catch(reportBackgroundError);
      }}
    />
  );
  const taskGroup: VirtualGroup<Task>[] = [
    { key: 'tasks', title: 'Tasks', count: openTasks.length, items: openTasks, footer: addRow },
  ];
  const actions = (
    <Menu
      label="Area actions"
      trigger={<IconButton icon={MoreHorizontal} label="Area actions" />}
      items={[
        {
          label: 'Delete area',
          isDanger: true,
          onSelect: () => {
            deleteArea(area, save).then(() => navigate('/today'), reportBackgroundError);
          },
        },
      ]}
    />
  );

  return (
    <div className="page">
      <PageHeader title={area.name} actions={actions} />
      <div className="page-scroll" ref={scrollRef}>
        <div className="page-column">
          <ListGroup title="Upcoming events" count={occurrences.length}>
            {occurrences.length === 0 && <EmptyLine text="No upcoming events." />}
            {occurrences.map((occurrence) => (
              <EventRow
                key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
                occurrence={occurrence}
                color={color}
                zone={zone}
                isSelected={false}
                onOpen={openOccurrence}
              />
            ))}
          </ListGroup>
          <VirtualGroups groups={taskGroup} scrollRef={scrollRef} itemKey={taskKey} renderItem={renderTask} rowHeight={rowHeight} />
          <ListGroup title="Notes" count={areaNotes.length}>
            {areaNotes.length === 0 && <EmptyLine text="No notes." />}
            {areaNotes.map((note) => (
              <a
                key={note.id}
                className="item-row"
                href={`/notes/${note.id}`}
                onClick={(event) => {
                  event.preventDefault();
                  navigate(`/notes/${note.id}`);
                }}
              >
                <span className="item-row-title">{note.title || 'Untitled'}</span>
              </a>
            ))}
          </ListGroup>
        </div>
      </div>
    </div>
  );
}
