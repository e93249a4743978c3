// Quick-add creation: a parsed line becomes one stored note, task or event.
//
// The area named after "#" is looked up by its whole name, ignoring case; the
// first match in the given list wins, and a name that matches no area never
// creates one (the item then goes to the fallback area, if any). The usage
// event is sent only once the save has settled.

import { track } from '../../account/telemetry';
import { newEvent, newTask, type Area } from '../../data/records';
import { newNote } from '../../editor/note-records';
import type { SaveApi } from '../../sync/save';
import type { Selection } from '../ui-store';
import { firstRecurrenceId } from '../../time/expand';
import type { ParsedQuickAdd } from './parse';

export type QuickAddResult =
  { readonly kind: 'note'; readonly noteId: string } | { readonly kind: 'task' | 'event'; readonly selection: Selection };

export function areaIdFor(areaName: string | undefined, areas: readonly Area[], fallbackAreaId?: string): string | undefined {
  if (areaName === undefined) return fallbackAreaId;
  const wanted = areaName.toLowerCase();
  return areas.find((area) => area.name.toLowerCase() === wanted)?.id ?? fallbackAreaId;
}

export async function createFromQuickAdd(input: {
  parsed: ParsedQuickAdd;
  areas: readonly Area[];
  fallbackAreaId?: string;
  now: number;
  save: SaveApi;
}): Promise<QuickAddResult> {
  const { parsed, now, save } = input;
  const areaId = areaIdFor(parsed.areaName, input.areas, input.fallbackAreaId);
  const area = areaId === undefined ? {} : { areaId };
  if (parsed.kind === 'note') {
    const note = newNote({ title: parsed.title, ...area, now });
    await save.notes([note]);
    track({ name: 'item_created', type: 'note' });
    return { kind: 'note', noteId: note.id };
  }
  const recurrence = parsed.recurrence === undefined ? {} : { recurrence: parsed.recurrence };
  if (parsed.kind === 'task') {
    const task = newTask({ title: parsed.title, ...area, ...(parsed.due ? { due: parsed.due } : {}), ...recurrence, now });
    await save.tasks([task]);
    track({ name: 'item_created', type: 'task' });
    return { kind: 'task', selection: { kind: 'task', taskId: task.id } };
  }
  const event = newEvent({ title: parsed.title, ...area, timing: parsed.timing, ...recurrence, now });
  await save.events([event]);
  track({ name: 'item_created', type: 'event' });
  const occurrence = { seriesId: event.id, recurrenceId: firstRecurrenceId(event.timing), event, timing: event.timing };
  return { kind: 'event', selection: { kind: 'event', occurrence } };
}
