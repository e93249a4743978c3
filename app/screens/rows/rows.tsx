// The building blocks of the list pages: a group with its heading, the rows of
// an event occurrence and of a task, the one-line field that adds a task, and
// the line shown where a list is empty. Rows show what is stored; they follow
// live data, so changes from other windows and devices show as they land.

import { memo, useState, type CSSProperties, type PointerEvent, type ReactNode, type RefObject } from 'react';
import { Button } from '../../ui/button';
import type { Task } from '../../data/records';
import { isEnterKey } from '../../ui/keyboard';
import type { Occurrence } from '../../time/expand';
import { Checkbox } from '../../ui/checkbox';
import { classNames } from '../../ui/class-names';
import { formatShortDate, formatTime } from '../format/dates';
import { timingStartDate } from '../../time/ranges';
import { quickAddMaxLength } from '../new-items/parse';
import { taskRowMeta, taskTimeOfDay } from './task-meta';
import { openTask, type TaskRowContext } from './use-rows';

/** The line shown where a list is empty, with the step to take next where there is one. */
export function EmptyLine(props: { text: string; action?: { label: string; onSelect: () => void } }): ReactNode {
  const { action } = props;
  if (!action) return <p className="empty-line">{props.text}</p>;
  return (
    <div className="empty-state">
      <p className="empty-line">{props.text}</p>
      <Button variant="default" onClick={action.onSelect}>
        {action.label}
      </Button>
    </div>
  );
}

export function ListGroup(props: { title: string; count?: number; children?: ReactNode }): ReactNode {
  return (
    <section className="list-group">
      <h2 className="list-group-title">
        {props.title}
        {props.count !== undefined && <span className="list-group-count">{props.count}</span>}
      </h2>
      {props.children}
    </section>
  );
}

/**
 * A field that adds a task: Enter with text that is not blank hands the text
 * over as typed and empties the field; blank text stays and nothing happens.
 */
export function AddRow(props: {
  placeholder: string;
  onAdd: (text: string) => void;
  inputRef?: RefObject<HTMLInputElement | null>;
}): ReactNode {
  const [text, setText] = useState('');
  return (
    <input
      ref={props.inputRef}
      className="add-row"
      placeholder={props.placeholder}
      aria-label={props.placeholder}
      value={text}
      maxLength={quickAddMaxLength}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        if (!isEnterKey(event) || text.trim() === '') return;
        event.preventDefault();
        setText('');
        props.onAdd(text);
      }}
    />
  );
}

function itemColor(color: string): CSSProperties {
  return { '--item-color': color } as CSSProperties;
}

export const EventRow = memo(function EventRow(props: {
  occurrence: Occurrence;
  color: string;
  zone: string;
  isSelected: boolean;
  /** Shows the occurrence's day beside its title, for lists of more than one day. */
  shouldShowDate?: boolean;
  onOpen: (occurrence: Occurrence) => void;
}): ReactNode {
  const { occurrence, zone } = props;
  const { event, timing } = occurrence;
  const isRepeating = event.recurrence !== undefined || event.seriesId !== undefined;
  return (
    <div
      className={classNames('item-row', props.isSelected && 'item-row-selected')}
      style={itemColor(props.color)}
      onClick={() => props.onOpen(occurrence)}
    >
      <span className="item-row-time">{timing.kind === 'timed' ? formatTime(timing.start, zone) : ''}</span>
      <span className="item-row-dot" aria-hidden="true" />
      <button type="button" className="item-row-title">
        {event.title}
      </button>
      {isRepeating && (
        // The mark is the span's own mask (the stylesheet's): a year's lists hold hundreds of repeating rows.
        <span className="item-row-repeat" title="Repeats" />
      )}
      {props.shouldShowDate === true && <span className="item-row-meta">{formatShortDate(timingStartDate(timing, zone))}</span>}
    </div>
  );
});

/** A task's row; drawn again only when what it shows changes. */
export const TaskRow = memo(function TaskRow(props: {
  task: Task;
  zone: string;
  today: string;
  shouldShowDate: boolean;
  /** Shows the task's time in the column event rows show theirs in, for lists that mix the two. */
  hasTimeColumn?: boolean;
  isSelected: boolean;
  onToggle: (task: Task) => void;
  onOpen: (task: Task) => void;
  onPointerDown?: (event: PointerEvent, task: Task) => void;
}): ReactNode {
  const { task } = props;
  const isDone = task.completedAt !== undefined;
  const hasTimeColumn = props.hasTimeColumn === true;
  const meta = taskRowMeta({
    task,
    zone: props.zone,
    today: props.today,
    shouldShowDate: props.shouldShowDate,
    shouldShowTime: !hasTimeColumn,
  });
  const at = hasTimeColumn ? taskTimeOfDay(task) : undefined;
  const onPointerDown = props.onPointerDown;
  return (
    <div
      className={classNames('item-row', isDone && 'item-row-done', props.isSelected && 'item-row-selected')}
      onClick={() => props.onOpen(task)}
      {...(onPointerDown ? { onPointerDown: (event: PointerEvent) => onPointerDown(event, task) } : {})}
    >
      {hasTimeColumn && <span className="item-row-time">{at === undefined ? '' : formatTime(at, props.zone)}</span>}
      <Checkbox checked={isDone} label={`Complete ${task.title}`} onChange={() => props.onToggle(task)} />
      <button type="button" className="item-row-title">
        {task.title}
      </button>
      {meta.text !== '' && <span className={classNames('item-row-meta', meta.isOverdue && 'item-row-overdue')}>{meta.text}</span>}
    </div>
  );
});

/** One task's row with what the page's rows share. */
export function taskRowFor(
  task: Task,
  context: TaskRowContext,
  options: { shouldShowDate: boolean; hasTimeColumn?: boolean; onPointerDown?: (event: PointerEvent, task: Task) => void },
): ReactNode {
  return (
    <TaskRow
      task={task}
      hasTimeColumn={options.hasTimeColumn === true}
      zone={context.zone}
      today={context.today}
      shouldShowDate={options.shouldShowDate}
      isSelected={task.id === context.selectedTaskId}
      onToggle={context.onToggle}
      onOpen={openTask}
      {...(options.onPointerDown ? { onPointerDown: options.onPointerDown } : {})}
    />
  );
}
