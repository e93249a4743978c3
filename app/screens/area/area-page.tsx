// An area's page: its upcoming events, its open tasks (with a row that adds
// one to this area) and its notes.

import { MoreHorizontal } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../ui/button';
import { Dialog } from '../../ui/dialog';
import type { Note, Task } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { useLiveQuery } from '../../data/live-query';
import { useAreaNotes } from '../../editor/note-records';
import { areaColor, deleteArea, useAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { navigate } from '../../platform/navigation';
import { useSave } from '../../sync/save';
import { IconButton } from '../../ui/icon-button';
import { Menu } from '../../ui/menu';
import { addTaskFromText } from '../new-items/add-task';
import { AddRow, EmptyLine, EventRow, ListGroup, taskRowFor } from '../rows/rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { startNewNote } from '../new-items/new-note';
import { openOccurrence, usePageDay, useTaskRowContext } from '../rows/use-rows';
import { keptAreaOccurrences, useAreaEvents } from './area-events';
import { useAreaTasks } from './area-tasks';
import { reportBackgroundError } from '../../platform/errors';

const taskKey = (task: Task): string => task.id;
const noteKey = (note: Note): string => note.id;
const occurrenceKey = (occurrence: Occurrence): string => `${occurrence.seriesId}|${occurrence.recurrenceId}`;
const rowHeight = 36;
const noTasks: readonly (Task | undefined)[] = [];
const noNotes: readonly Note[] = [];

interface AreaContents {
  readonly tasks: number;
  readonly events: number;
  readonly notes: number;
}

/**
 * The live tasks, events (a repeating one counted once) and notes filed under
 * the area, counted while `isWanted` (the question before deleting it is open).
 */
function useAreaContents(areaId: string, isWanted: boolean): AreaContents | undefined {
  return useLiveQuery({
    tables: isWanted ? ['tasks', 'events', 'notes'] : [],
    key: isWanted ? areaId : undefined,
    load: async (db) => {
      if (!isWanted) return undefined;
      const count = async (table: string, more = '') =>
        Number((await db.query(`SELECT count(*) AS n FROM ${table} WHERE area_id = ? AND deleted_at IS NULL${more}`, [areaId]))[0]?.n ?? 0);
      return { tasks: await count('tasks'), events: await count('events', ' AND series_id IS NULL'), notes: await count('notes') };
    },
  });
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
  const { zone, today } = usePageDay();
  const events = useAreaEvents(props.areaId, today);
  const { tasks, showRows } = useAreaTasks(props.areaId);
  const loadedTasks = useMemo(() => tasks?.filter((t): t is Task => t !== undefined), [tasks]);
  const notes = useAreaNotes(props.areaId);
  const save = useSave();
  const rows = useTaskRowContext(loadedTasks, zone, today);
  const area = areas?.find((candidate) => candidate.id === props.areaId);
  const occurrences = useMemo(
    () => (events && area ? keptAreaOccurrences({ events, areaId: area.id, today, timeZone: zone }) : []),
    [events, area, today, zone],
  );

  const scrollRef = useRef<HTMLDivElement>(null);
  const [isConfirmingDelete, setConfirmingDelete] = useState(false);
  const contents = useAreaContents(props.areaId, isConfirmingDelete);
  const openTasks = tasks ?? noTasks;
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
  const areaNotes = notes ?? noNotes;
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
      // It opens once it can say what is filed under the area.
      isOpen={isConfirmingDelete && contents !== undefined}
      onOpenChange={setConfirmingDelete}
      title={`Delete the area \u201c${area.name}\u201d?`}
      description={contents && areaContentsText(contents)}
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

  // The lists are drawn once the events, the tasks and the notes have all
  // been read, in one go: drawn as each read arrives, each would lay out the
  // page again, and the groups not read yet would say they are empty.
  const hasRead = events !== undefined && tasks !== undefined && notes !== undefined;
  return (
    <div className="page">
      {deleteQuestion}
      <PageHeader title={area.name} actions={actions} />
      <div className="page-scroll" ref={scrollRef}>
        {hasRead && (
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
            <VirtualGroups
              groups={taskGroup}
              scrollRef={scrollRef}
              itemKey={taskKey}
              renderItem={renderTask}
              rowHeight={rowHeight}
              onRowsShown={showRows}
            />
            {areaNotes.length === 0 ? (
              <ListGroup title="Notes" count={0}>
                <EmptyLine text="No notes in this area." action={{ label: 'New note', onSelect: () => startNewNote(save, area.id) }} />
              </ListGroup>
            ) : (
              <VirtualGroups groups={noteGroup} scrollRef={scrollRef} itemKey={noteKey} renderItem={renderNote} rowHeight={rowHeight} />
            )}
          </div>
        )}
      </div>
    </div>
  );
}
