// The command palette's rows: fixed commands, one per area, and, for a
// query, the notes, tasks and events whose titles contain it. Pure: the
// caller passes the live lists, the time and the actions.
//
// The palette searches at every keystroke over lists that stay the same
// between keystrokes, so each list's lower-cased titles are computed once per
// list and kept beside it.
import type { Area, Event, Note, Task } from '../../data/records';
import { firstRecurrenceId } from '../../time/expand';
import { timingStartDate } from '../../time/ranges';
import { todayInZone } from '../../time/time';
import type { Theme } from '../../ui/theme';
import type { Selection } from '../../screens/ui-store';

const paletteSearchLimit = 8;

export interface PaletteCommand {
  id: string;
  label: string;
  /** A key sequence, a kind word, or empty. */
  hint: string;
  run: () => void;
}

type SearchHit = { kind: 'note'; note: Note } | { kind: 'task'; task: Task } | { kind: 'event'; event: Event };

interface PaletteActions {
  /** Pushes a path onto the history. */
  go: (path: string) => void;
  select: (selection: Selection) => void;
  openQuickAdd: () => void;
  setTheme: (theme: Theme) => void;
}

export interface PaletteContext extends PaletteActions {
  timeZone: string;
  now: number;
}

function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

// ---------------------------------------------------------------- search

interface Titled {
  readonly title: string;
  readonly deletedAt?: number;
}

const loweredTitles = new WeakMap<readonly Titled[], string[]>();

function lowered(list: readonly Titled[]): string[] {
  let titles = loweredTitles.get(list);
  if (!titles) {
    titles = list.map((item) => item.title.toLowerCase());
    loweredTitles.set(list, titles);
  }
  return titles;
}

/** Pushes the live items of `list` whose titles contain `q` until `hits` holds `limit`. */
function collect<T extends Titled>(
  list: readonly T[],
  q: string,
  hits: SearchHit[],
  limit: number,
  keep: (item: T) => boolean,
  hit: (item: T) => SearchHit,
): void {
  const titles = lowered(list);
  for (let i = 0; i < list.length && hits.length < limit; i++) {
    const item = list[i]!;
    if (item.deletedAt === undefined && titles[i]!.includes(q) && keep(item)) hits.push(hit(item));
  }
}

const always = (): boolean => true;

/**
 * Notes, then tasks, then events (series and single events, never exception
 * rows) whose titles contain the query, in their lists' order, at most
 * `limit` in all: notes can crowd out the rest.
 */
export function searchItems(input: {
  query: string;
  events: readonly Event[];
  tasks: readonly Task[];
  notes: readonly Note[];
  limit: number;
}): SearchHit[] {
  const q = normalizeQuery(input.query);
  const hits: SearchHit[] = [];
  if (q === '') return hits;
  collect(input.notes, q, hits, input.limit, always, (note) => ({ kind: 'note', note }));
  collect(input.tasks, q, hits, input.limit, always, (task) => ({ kind: 'task', task }));
  collect(
    input.events,
    q,
    hits,
    input.limit,
    (event) => event.seriesId === undefined,
    (event) => ({ kind: 'event', event }),
  );
  return hits;
}

function searchHitCommand(hit: SearchHit, context: PaletteContext): PaletteCommand {
  switch (hit.kind) {
    case 'note':
      return {
        id: `note:${hit.note.id}`,
        label: hit.note.title === '' ? 'Untitled' : hit.note.title,
        hint: 'Note',
        run: () => context.go(`/notes/${hit.note.id}`),
      };
    case 'task':
      return {
        id: `task:${hit.task.id}`,
        label: hit.task.title,
        hint: 'Task',
        run: () => context.select({ kind: 'task', taskId: hit.task.id }),
      };
    case 'event': {
      const { event } = hit;
      return {
        id: `event:${event.id}`,
        label: event.title,
        hint: 'Event',
        run: () => {
          context.go(`/calendar/week/${timingStartDate(event.timing, context.timeZone)}`);
          context.select({
            kind: 'event',
            occurrence: { seriesId: event.id, recurrenceId: firstRecurrenceId(event.timing), event, timing: event.timing },
          });
        },
      };
    }
  }
}

// ---------------------------------------------------------------- commands

function fixedCommands(context: PaletteContext): PaletteCommand[] {
  const { go } = context;
  const today = todayInZone(context.now, context.timeZone);
  return [
    { id: 'go-today', label: 'Go to Today', hint: 'g t', run: () => go('/today') },
    { id: 'go-upcoming', label: 'Go to Upcoming', hint: 'g u', run: () => go('/upcoming') },
    { id: 'go-calendar', label: 'Go to Calendar', hint: 'g c', run: () => go(`/calendar/week/${today}`) },
    { id: 'go-tasks', label: 'Go to Tasks', hint: 'g k', run: () => go('/tasks') },
    { id: 'go-notes', label: 'Go to Notes', hint: 'g n', run: () => go('/notes') },
    { id: 'go-trash', label: 'Go to Trash', hint: '', run: () => go('/trash') },
    { id: 'go-settings', label: 'Open Settings', hint: '', run: () => go('/settings/appearance') },
    { id: 'quick-add', label: 'Quick add', hint: 'c', run: context.openQuickAdd },
    { id: 'theme-light', label: 'Theme: Light', hint: '', run: () => context.setTheme('light') },
    { id: 'theme-dark', label: 'Theme: Dark', hint: '', run: () => context.setTheme('dark') },
    { id: 'theme-system', label: 'Theme: System', hint: '', run: () => context.setTheme('system') },
  ];
}

function areaCommands(areas: readonly Area[], context: PaletteContext): PaletteCommand[] {
  return areas.map((area) => ({
    id: `area:${area.id}`,
    label: `Go to ${area.name}`,
    hint: 'Area',
    run: () => context.go(`/areas/${area.id}`),
  }));
}

/** Every command for an empty query; otherwise the search hits, then the commands whose labels contain it. */
export function paletteCommands(
  input: {
    query: string;
    areas: readonly Area[];
    events: readonly Event[];
    tasks: readonly Task[];
    notes: readonly Note[];
  } & PaletteContext,
): PaletteCommand[] {
  const commands = [...fixedCommands(input), ...areaCommands(input.areas, input)];
  const q = normalizeQuery(input.query);
  if (q === '') return commands;
  const hits = searchItems({ query: input.query, events: input.events, tasks: input.tasks, notes: input.notes, limit: paletteSearchLimit });
  return [...hits.map((hit) => searchHitCommand(hit, input)), ...commands.filter((command) => command.label.toLowerCase().includes(q))];
}
