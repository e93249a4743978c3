// The "Add a task" rows of the Tasks and area pages: the typed text is read as
// a task by the quick-add grammar, so it understands the same dates, times,
// areas and repetitions.

import type { Area } from '../../data/records';
import type { SaveApi } from '../../sync/save';
import { systemTimeZone } from '../../time/time';
import { createFromQuickAdd, type QuickAddResult } from './create';
import { parseQuickAdd } from './parse';

export function addTaskFromText(input: {
  text: string;
  areas: readonly Area[];
  fallbackAreaId?: string;
  save: SaveApi;
}): Promise<QuickAddResult> {
  const now = Date.now();
  const parsed = parseQuickAdd({ text: `/t ${input.text}`, now, timeZone: systemTimeZone() });
  return createFromQuickAdd({
    parsed,
    areas: input.areas,
    ...(input.fallbackAreaId === undefined ? {} : { fallbackAreaId: input.fallbackAreaId }),
    now,
    save: input.save,
  });
}
