// What the note page gives the editor's extensions. The extensions receive a
// function returning the current hooks and call it at each use, so the page
// can swap its callbacks (a new note record, a new database) without
// rebuilding the editor.
import type { LinkTargetType } from '../data/records';

export interface MentionTarget {
  type: LinkTargetType;
  id: string;
  label: string;
}

/** A checklist item that has just received a task id. */
export interface TaskConversion {
  taskId: string;
  title: string;
  isChecked: boolean;
}

/** The user ticked or unticked a linked checklist item. */
export interface TaskTick {
  taskId: string;
  isChecked: boolean;
}

export interface EditorHooks {
  searchMentions(query: string): Promise<MentionTarget[]>;
  mentioned(target: MentionTarget): void;
  /**
   * Makes the task for a converted item. Rejects when no task was saved; the
   * editor then takes the task id off the item again.
   */
  convertToTask(conversion: TaskConversion): Promise<void>;
  taskItemChanged(tick: TaskTick): Promise<void> | void;
  /** The document holds content this version cannot show; editing is paused. */
  unknownContent(): void;
}

export type HooksSource = () => EditorHooks;
