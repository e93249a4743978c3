// Areas: the live lists, creation, deletion and the colour each area shows.
// Deleting an area soft-deletes the area row alone; items that name it keep
// their areaId, and `areaColor` falls back to blue for anything unknown.
import { useMemo } from 'react';
import type { DatabaseAdapter } from '../../data/adapter';
import { recordsFromRows, useTableRows } from '../../data/live-query';
import { areaFromRow, localSource, sortKeyAt, type Area } from '../../data/records';
import { newId } from '../../data/ids';
import type { SaveApi } from '../../sync/save';
import { offerUndoDelete } from '../rows/undo-delete';

/** Colour names that have a `--sys-<name>` variable in the stylesheet. */
const knownAreaColors = [
  'red',
  'orange',
  'yellow',
  'green',
  'mint',
  'teal',
  'cyan',
  'blue',
  'indigo',
  'purple',
  'pink',
  'brown',
  'gray',
] as const;

/** The colours offered for a new area; the first is preselected. */
export const areaColorChoices = ['purple', 'blue', 'orange', 'red', 'green', 'teal', 'pink', 'indigo'] as const;

/** The first offered colour no live area has; when all are taken, the one fewest areas have. */
export function freeAreaColor(areas: readonly Pick<Area, 'color' | 'deletedAt'>[]): string {
  const uses = new Map<string, number>(areaColorChoices.map((choice) => [choice, 0]));
  for (const area of areas) {
    const count = uses.get(area.color);
    if (area.deletedAt === undefined && count !== undefined) uses.set(area.color, count + 1);
  }
  let best: string = areaColorChoices[0];
  for (const choice of areaColorChoices) if ((uses.get(choice) ?? 0) < (uses.get(best) ?? 0)) best = choice;
  return best;
}

export function areaColor(color: string | undefined): string {
  const known = color !== undefined && (knownAreaColors as readonly string[]).includes(color);
  return `var(--sys-${known ? color : 'blue'})`;
}

export function newArea(name: string, color: string, now: number): Area {
  return {
    id: newId(),
    name,
    color,
    sortKey: sortKeyAt(now),
    createdAt: now,
    updatedAt: now,
    source: localSource,
  };
}

const areaOrder = new Intl.Collator(undefined);

/** Every area row, deleted ones included, or undefined while loading. */
export function useAllAreas(): Area[] | undefined {
  return useTableRows('areas', areaFromRow);
}

/** The live areas in their sort order, or undefined while loading. */
export function useAreas(): Area[] | undefined {
  const all = useAllAreas();
  return useMemo(() => {
    if (!all) return undefined;
    // Array.prototype.sort is stable, so equal keys keep the query's order.
    return all.filter((area) => area.deletedAt === undefined).sort((a, b) => areaOrder.compare(a.sortKey, b.sortKey));
  }, [all]);
}

export async function loadAreas(db: DatabaseAdapter): Promise<Area[]> {
  const rows = await db.query('SELECT * FROM areas', []);
  return recordsFromRows('areas', rows, areaFromRow).filter((area) => area.deletedAt === undefined);
}

export async function createArea(name: string, color: string, save: SaveApi): Promise<Area> {
  const area = newArea(name.trim(), color, Date.now());
  await save.areas([area]);
  return area;
}

export async function deleteArea(area: Area, save: SaveApi): Promise<void> {
  const now = Date.now();
  await save.patch.areas([{ id: area.id, deletedAt: now, updatedAt: now }]);
  const deleted = { ...area, deletedAt: now, updatedAt: now };
  offerUndoDelete({ message: 'Area deleted', written: [deleted], before: [area], write: (rows, bases) => save.areas(rows, bases) });
}
