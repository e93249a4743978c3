// An area's page: its upcoming events, its open tasks (with a row that adds
// one to this area) and its notes.

import { MoreHorizontal } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../ui/button';
import { Dialog } from '../../ui/dialog';
import type { Event, Note, Task } from '../../data/records';
import type { Occurrence } from '../../time/expand';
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
import { startNewNote } from '../notes/new-note';
import { openOccurrence, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { areaUpcomingEvents } from './area-events';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const noteKey = (note: Note): string => note.id;
const occurrenceKey = (occurrence: Occurrence): string => `${occurrence.seriesId}|${occurrence.recurrenceId}`;
const rowHeight = 36;

interface AreaContents {
  readonly tasks: number;
  readonly events: number;
  readonly notes: number;
}

/** The live tasks, events (a repeating one counted once) and notes filed under the area. */
export function areaContents(areaId: string, tasks: readonly Task[], events: readonly Event[], notes: readonly Note[]): AreaContents {
  const count = (rows: readonly { areaId?: string; deletedAt?: number }[]) =>
    rows.filter((row) => row.areaId === areaId && row.deletedAt === undefined).length;
  return { tasks: count(tasks), events: count(events.filter((event) => event.seriesId === undefined)), notes: count(notes) };
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** What the question before deleting an area says of what is filed under it. */
export function areaContentsText(contents: AreaContents): string {
  const parts = [
    contents.tasks > 0 ? counted(contents.tasks, 'task', 'tasks') : undefined,
    contents.events > 0 ? counted(contents.events, 'event', 'events') : undefined,
    contents.notes > 0 ? counted(contents.notes, 'note', 'notes') : undefined,
  ].filter((part): part is string => part !== undefined);
  if (parts.length === 0) return 'Nothing is filed under it.';
  const list = parts.length === 1 ? parts[0]! : `${parts.slice(0, -1).join(', ')} and ${parts.at(-1)!}`;
  const isOne = parts.length === 1 && contents.tasks + contents.events + contents.notes === 1;
  return `${list} ${isOne ? 'is' : 'are'} filed under it; ${isOne ? 'it stays' : 'they stay'} in the planner, under no area.`;
}

function renderNote(note: Note): ReactNode {
  return (
    <a
      className="item-row"
      href={`/notes/${note.id}`}
      onClick={(event) => {
        event.preventDefault();
        navigate(`/notes/${note.id}`);
      }}
    >
      <span className="item-row-title">{note.title || 'Untitled'}</span>
    </a>
  );
}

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
  const [isConfirmingDelete, setConfirmingDelete] = useState(false);
  const areaId = area?.id;
  const openTasks = useMemo(
    () => (tasks ?? []).filter((t) => t.areaId === areaId && t.deletedAt === undefined && t.completedAt === undefined),
    [tasks, areaId],
  );
  // Task rows keep the events' time column, so the titles of both line up.
  const renderTask = useCallback((task: Task) => taskRowFor(task, rows, { shouldShowDate: true, hasTimeColumn: true }), [rows]);
  const color = areaColor(area?.color);
  const renderOccurrence = useCallback(
    (occurrence: Occurrence) => (
      <EventRow occurrence={occurrence} color={color} zone={zone} isSelected={false} shouldShowDate onOpen={openOccurrence} />
    ),
    [color, zone],
  );
  const eventGroup = useMemo(
    (): VirtualGroup<Occurrence>[] => [{ key: 'events', title: 'Upcoming events', count: occurrences.length, items: occurrences }],
    [occurrences],
  );
  const areaNotes = useMemo(() => (notes ?? []).filter((n) => n.areaId === areaId && n.deletedAt === undefined), [notes, areaId]);
  const noteGroup = useMemo(
    (): VirtualGroup<Note>[] => [{ key: 'notes', title: 'Notes', count: areaNotes.length, items: areaNotes }],
    [areaNotes],
  );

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

  const addRow = (
    <AddRow
      placeholder="Add a task"
      onAdd={(text) => {
        addTaskFromText({ text, areas, fallbackAreaId: area.id, save }).catch(reportBackgroundError);
      }}
    />
  );
  const taskGroup: VirtualGroup<Task>[] = [{ key: 'tasks', title: 'Tasks', count: openTasks.length, items: openTasks, footer: addRow }];
  const actions = (
    <Menu
      label="Area actions"
      trigger={<IconButton icon={MoreHorizontal} label="Area actions" />}
      items={[
        {
          label: 'Delete area',
          isDanger: true,
          onSelect: () => setConfirmingDelete(true),
        },
      ]}
    />
  );

  const deleteQuestion = (
    <Dialog
      isOpen={isConfirmingDelete}
      onOpenChange={setConfirmingDelete}
      title={`Delete the area \u201c${area.name}\u201d?`}
      description={areaContentsText(areaContents(area.id, tasks ?? [], events ?? [], notes ?? []))}
      footer={
        <>
          <Button onClick={() => setConfirmingDelete(false)}>Cancel</Button>
          <Button
            variant="danger"
            onClick={() => {
              setConfirmingDelete(false);
              deleteArea(area, save).then(() => navigate('/today'), reportBackgroundError);
            }}
          >
            Delete area
          </Button>
        </>
      }
    />
  );

  return (
    <div className="page">
      {deleteQuestion}
      <PageHeader title={area.name} actions={actions} />
      <div className="page-scroll" ref={scrollRef}>
        <div className="page-column">
          {occurrences.length === 0 ? (
            <ListGroup title="Upcoming events" count={0}>
              <EmptyLine text="No upcoming events." />
            </ListGroup>
          ) : (
            <VirtualGroups
              groups={eventGroup}
              scrollRef={scrollRef}
              itemKey={occurrenceKey}
              renderItem={renderOccurrence}
              rowHeight={rowHeight}
            />
          )}
          <VirtualGroups groups={taskGroup} scrollRef={scrollRef} itemKey={taskKey} renderItem={renderTask} rowHeight={rowHeight} />
          {areaNotes.length === 0 ? (
            <ListGroup title="Notes" count={0}>
              <EmptyLine text="No notes in this area." action={{ label: 'New note', onSelect: () => startNewNote(save, area.id) }} />
            </ListGroup>
          ) : (
            <VirtualGroups groups={noteGroup} scrollRef={scrollRef} itemKey={noteKey} renderItem={renderNote} rowHeight={rowHeight} />
          )}
        </div>
      </div>
    </div>
  );
}
