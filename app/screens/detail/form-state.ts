// The detail forms' editable copies of an event occurrence and of a task, and
// what a save writes from them.
//
// Both forms show wall times in the viewer's zone. A save writes only what the
// user changed from the copy the form was made from: a field the user left
// alone keeps whatever is stored now, so a title, location, area or date that
// another window or device changed meanwhile is never written back over with
// the form's older value.
//
// The event form keeps a timed event's own zone and writes its rule only when
// the repeat preset changes; the task form stores the viewer's zone for the
// dates the user changed, and drops a schedule whose end is not after its start.

import type { EventTiming, Task, TaskDue, TaskSchedule } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import type { EventPatch } from '../../time/occurrence-edits';
import { addDays, dateInZone, isIsoDate, isTimeOfDay, timeInZone, todayInZone, toEpochMs } from '../../time/time';
import { presetOf, presetRule, type RepeatPreset } from '../format/repeat-presets';

export interface EventFormState {
  readonly title: string;
  readonly areaId?: string;
  readonly location: string;
  readonly isAllDay: boolean;
  readonly startDate: string;
  readonly startTime: string;
  /** Inclusive: an all-day event's last day. */
  readonly endDate: string;
  readonly endTime: string;
  readonly preset: RepeatPreset;
}

export interface TaskFormState {
  readonly title: string;
  readonly areaId?: string;
  readonly dueDate: string;
  readonly dueTime: string;
  readonly scheduleDate: string;
  readonly scheduleStart: string;
  readonly scheduleEnd: string;
  readonly preset: RepeatPreset;
}

/** The wall times an all-day event shows, and takes when made timed. */
const allDayStartTime = '09:00';
const allDayEndTime = '10:00';

// Stored instants or zones this build cannot read show as empty fields rather
// than taking the panel down.
function safely(read: () => string): string {
  try {
    return read();
  } catch {
    return '';
  }
}

// ---------------------------------------------------------------- events

export function eventFormState(occurrence: Pick<Occurrence, 'event' | 'timing'>, viewerZone: string): EventFormState {
  const { event, timing } = occurrence;
  const base = {
    title: event.title,
    ...(event.areaId === undefined ? {} : { areaId: event.areaId }),
    location: event.location ?? '',
  };
  if (timing.kind === 'allDay') {
    const endDate = safely(() => addDays(timing.endDate, -1));
    return {
      ...base,
      isAllDay: true,
      startDate: timing.startDate,
      startTime: allDayStartTime,
      endDate,
      endTime: allDayEndTime,
      preset: presetOf(event.recurrence, timing.startDate),
    };
  }
  const startDate = safely(() => dateInZone(timing.start, viewerZone));
  return {
    ...base,
    isAllDay: false,
    startDate,
    startTime: safely(() => timeInZone(timing.start, viewerZone)),
    endDate: safely(() => dateInZone(timing.end, viewerZone)),
    endTime: safely(() => timeInZone(timing.end, viewerZone)),
    preset: presetOf(event.recurrence, startDate),
  };
}

/** The zone a timed event keeps: its own, or the viewer's for an all-day event made timed. */
export function storedZoneOf(timing: EventTiming, viewerZone: string): string {
  return timing.kind === 'timed' ? timing.timeZone : viewerZone;
}

/** Whether the form can be saved: a title, and dates and times that make a real span. */
/** Why the event form cannot be saved, told beside the field it concerns; nothing when it can. */
export interface EventFormProblem {
  readonly field: 'title' | 'starts' | 'ends';
  readonly text: string;
}

export function eventFormProblem(state: EventFormState, viewerZone: string): EventFormProblem | undefined {
  if (state.title.trim() === '') return { field: 'title', text: 'Enter a title.' };
  if (state.isAllDay) {
    if (!isIsoDate(state.startDate)) return { field: 'starts', text: 'Choose a start date.' };
    if (state.endDate !== '' && !isIsoDate(state.endDate)) return { field: 'ends', text: 'Choose an end date.' };
    return undefined;
  }
  if (!isIsoDate(state.startDate) || !isTimeOfDay(state.startTime)) return { field: 'starts', text: 'Choose a start date and time.' };
  if (!isIsoDate(state.endDate) || !isTimeOfDay(state.endTime)) return { field: 'ends', text: 'Choose an end date and time.' };
  if (toEpochMs(state.endDate, state.endTime, viewerZone) <= toEpochMs(state.startDate, state.startTime, viewerZone)) {
    return { field: 'ends', text: 'Ends must be after Starts.' };
  }
  return undefined;
}

export function isEventFormValid(state: EventFormState, viewerZone: string): boolean {
  return eventFormProblem(state, viewerZone) === undefined;
}

function timingChanged(before: EventFormState, edited: EventFormState): boolean {
  return (['isAllDay', 'startDate', 'startTime', 'endDate', 'endTime'] as const).some((k) => before[k] !== edited[k]);
}

/** The change a save makes: only the fields that differ from the before-state. Expects a valid form. */
export function eventPatch(input: { before: EventFormState; edited: EventFormState; viewerZone: string; storedZone: string }): EventPatch {
  const { before, edited, viewerZone, storedZone } = input;
  const patch: { -readonly [K in keyof EventPatch]: EventPatch[K] } = {};
  if (edited.title.trim() !== before.title.trim()) patch.title = edited.title.trim();
  if (edited.location.trim() !== before.location.trim()) patch.location = edited.location.trim() || null;
  if (edited.areaId !== before.areaId) patch.areaId = edited.areaId ?? null;
  if (timingChanged(before, edited)) {
    if (edited.isAllDay) {
      // The form's end is inclusive; the stored one is the day after it.
      const last = edited.endDate < edited.startDate ? edited.startDate : edited.endDate;
      patch.timing = { kind: 'allDay', startDate: edited.startDate, endDate: addDays(last, 1) };
    } else {
      patch.timing = {
        kind: 'timed',
        start: toEpochMs(edited.startDate, edited.startTime, viewerZone),
        end: toEpochMs(edited.endDate, edited.endTime, viewerZone),
        timeZone: storedZone,
      };
    }
  }
  if (edited.preset !== before.preset && edited.preset !== 'custom') {
    patch.recurrence = presetRule(edited.preset, edited.startDate) ?? null;
  }
  return patch;
}

// ---------------------------------------------------------------- tasks

export function taskFormState(task: Task, viewerZone: string, now: number): TaskFormState {
  const dueDate = (() => {
    if (task.due?.kind === 'date') return task.due.date;
    if (task.due?.kind === 'time') {
      const at = task.due.at;
      return safely(() => dateInZone(at, viewerZone));
    }
    return '';
  })();
  const due = task.due;
  const dueTime = due?.kind === 'time' ? safely(() => timeInZone(due.at, viewerZone)) : '';
  const schedule = task.schedule;
  const scheduleDate = schedule ? safely(() => dateInZone(schedule.start, viewerZone)) : '';
  const basis = scheduleDate || dueDate || todayInZone(now, viewerZone);
  return {
    title: task.title,
    ...(task.areaId === undefined ? {} : { areaId: task.areaId }),
    dueDate,
    dueTime,
    scheduleDate,
    scheduleStart: schedule ? safely(() => timeInZone(schedule.start, viewerZone)) : '',
    scheduleEnd: schedule ? safely(() => timeInZone(schedule.end, viewerZone)) : '',
    preset: presetOf(task.recurrence, basis),
  };
}

/** A title, and every date and time that is filled in well formed. */
export function isTaskFormValid(state: TaskFormState): boolean {
  if (state.title.trim() === '') return false;
  const dates = [state.dueDate, state.scheduleDate].filter((d) => d !== '');
  const times = [state.dueTime, state.scheduleStart, state.scheduleEnd].filter((t) => t !== '');
  return dates.every(isIsoDate) && times.every(isTimeOfDay);
}

function dueOf(state: TaskFormState, zone: string): TaskDue | undefined {
  if (state.dueDate === '') return undefined;
  if (state.dueTime === '') return { kind: 'date', date: state.dueDate };
  return { kind: 'time', at: toEpochMs(state.dueDate, state.dueTime, zone), timeZone: zone };
}

function scheduleOf(state: TaskFormState, zone: string): TaskSchedule | undefined {
  const { scheduleDate, scheduleStart, scheduleEnd } = state;
  if (scheduleDate === '' || scheduleStart === '' || scheduleEnd === '') return undefined;
  const start = toEpochMs(scheduleDate, scheduleStart, zone);
  const end = toEpochMs(scheduleDate, scheduleEnd, zone);
  return end > start ? { start, end, timeZone: zone } : undefined;
}

type Fields = Record<string | symbol, unknown>;

function withField<T>(fields: Fields, key: string, value: T | undefined): void {
  if (value === undefined) delete fields[key];
  else fields[key] = value;
}

/**
 * The task a save stores: the stored task (as it is now) with the fields the
 * user changed from `initial`, and updatedAt = now. Expects a valid form.
 *
 * The rule is kept while neither the preset nor the dates it is built on
 * changed, also for a task without dates (a rule made by "every day" in quick
 * add); otherwise it is the preset's rule for the schedule's date, else the
 * due date, else today.
 */
export function taskFromForm(input: {
  stored: Task;
  initial: TaskFormState;
  edited: TaskFormState;
  viewerZone: string;
  now: number;
}): Task {
  const { stored, initial, edited, viewerZone, now } = input;
  const next: Fields = { ...stored };
  if (edited.title.trim() !== initial.title.trim()) next.title = edited.title.trim();
  if (edited.areaId !== initial.areaId) withField(next, 'areaId', edited.areaId);
  if (edited.dueDate !== initial.dueDate || edited.dueTime !== initial.dueTime) {
    withField(next, 'due', dueOf(edited, viewerZone));
  }
  const scheduleChanged = (['scheduleDate', 'scheduleStart', 'scheduleEnd'] as const).some((k) => edited[k] !== initial[k]);
  if (scheduleChanged) withField(next, 'schedule', scheduleOf(edited, viewerZone));
  const basisChanged = edited.scheduleDate !== initial.scheduleDate || edited.dueDate !== initial.dueDate;
  if (edited.preset !== 'custom' && (edited.preset !== initial.preset || basisChanged)) {
    const basis = edited.scheduleDate || edited.dueDate || todayInZone(now, viewerZone);
    withField(next, 'recurrence', presetRule(edited.preset, basis));
  }
  next.updatedAt = now;
  return next as unknown as Task;
}

/** A task deleted now. */
export function deletedTask(task: Task, now: number): Task {
  return { ...task, deletedAt: now, updatedAt: now };
}
