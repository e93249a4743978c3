// The date and time fields of the detail forms. Each shows its value in the
// planner's formats ("Mar 11, 2026", "9:30 AM") and takes what is typed into
// it when the field is left or Enter is pressed. Text it cannot read stays in
// the field, marked invalid with the reason beside it, and the form is told so
// that it does not save the old value in its place. A date field also has a
// month to pick from.

import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { addDays, systemTimeZone, todayInZone } from '../../time/time';
import { IconButton } from '../../ui/icon-button';
import { Input } from '../../ui/input';
import { isEnterKey } from '../../ui/keyboard';
import { Popover } from '../../ui/popover';
import { formatClock, formatDateWithYear, formatFullDate, formatMonthTitle, weekdayIndex } from '../format/dates';
import { readDate, readTime } from '../format/entry';

interface WhenFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  /** Why the form cannot be saved, when it is about this field. */
  problem?: { id: string; text: string | undefined };
  /** What an empty field shows. */
  placeholder?: string;
  /** Told whether the field holds text it could not read. */
  onUnreadable?: (label: string, isUnreadable: boolean) => void;
}

/** The typed text while it differs from the value, and the field's own complaint about it. */
function useTypedText(props: WhenFieldProps, shown: string, read: (text: string) => string | undefined, what: string) {
  const [typed, setTyped] = useState<string | undefined>(undefined);
  const [unreadable, setUnreadable] = useState(false);
  const ownProblemId = useId();
  const report = (isUnreadable: boolean) => {
    setUnreadable(isUnreadable);
    props.onUnreadable?.(props.label, isUnreadable);
  };
  const commit = () => {
    if (typed === undefined) return;
    const value = read(typed);
    if (value === undefined) {
      report(true);
      return;
    }
    setTyped(undefined);
    report(false);
    if (value !== props.value) props.onChange(value);
  };
  const choose = (value: string) => {
    setTyped(undefined);
    report(false);
    props.onChange(value);
  };
  const formProblem = props.problem?.text === undefined ? undefined : props.problem.id;
  const describedBy = [formProblem, unreadable ? ownProblemId : undefined].filter((id) => id !== undefined).join(' ');
  const input = (
    <Input
      aria-label={props.label}
      placeholder={props.placeholder ?? 'None'}
      autoComplete="off"
      spellCheck={false}
      value={typed ?? shown}
      {...(describedBy === '' ? {} : { 'aria-describedby': describedBy })}
      {...(formProblem !== undefined || unreadable ? { 'aria-invalid': true } : {})}
      onChange={(event) => setTyped(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (!isEnterKey(event)) return;
        event.preventDefault();
        commit();
      }}
    />
  );
  const complaint = (
    <span className="detail-field-problem" id={ownProblemId} aria-live="polite">
      {unreadable ? `Not ${what}: ${typed ?? ''}` : ''}
    </span>
  );
  return { input, complaint, choose };
}

export function TimeField(props: WhenFieldProps): ReactNode {
  const { input, complaint } = useTypedText(props, props.value === '' ? '' : formatClock(props.value), readTime, 'a time');
  return (
    <span className="when-field">
      {input}
      {complaint}
    </span>
  );
}

export function DateField(props: WhenFieldProps): ReactNode {
  const today = todayInZone(Date.now(), systemTimeZone());
  // A date typed without its year stays in the year of the date it replaces.
  const basis = props.value === '' ? { today } : { today, year: Number(props.value.slice(0, 4)) };
  const { input, complaint, choose } = useTypedText(
    props,
    props.value === '' ? '' : formatDateWithYear(props.value),
    (text) => readDate(text, basis),
    'a date',
  );
  const [isOpen, setOpen] = useState(false);
  return (
    <span className="when-field">
      <span className="when-date">
        {input}
        <Popover
          isOpen={isOpen}
          onOpenChange={setOpen}
          label={`Choose ${props.label.toLowerCase()}`}
          className="month-picker-popover"
          trigger={<IconButton icon={CalendarDays} label={`Choose ${props.label.toLowerCase()}`} />}
          initialFocus="[role=grid] [tabindex='0']"
        >
          <MonthPicker
            selected={props.value}
            today={today}
            onPick={(date) => {
              choose(date);
              setOpen(false);
            }}
          />
        </Popover>
      </span>
      {complaint}
    </span>
  );
}

/** The first day shown for the month of `date`: the Monday on or before the 1st. */
function gridStart(date: string): string {
  const first = `${date.slice(0, 7)}-01`;
  return addDays(first, -((weekdayIndex(first) + 6) % 7));
}

function addMonths(date: string, months: number): string {
  const [year = 0, month = 1, day = 1] = date.split('-').map(Number);
  const index = year * 12 + (month - 1) + months;
  const target = `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
  // The same day of the month, or the month's last day.
  let candidate = Math.min(day, 31);
  while (addDays(`${target}-01`, candidate - 1).slice(0, 7) !== target) candidate -= 1;
  return `${target}-${String(candidate).padStart(2, '0')}`;
}

const weekdayHeads = [
  ['Mo', 'Monday'],
  ['Tu', 'Tuesday'],
  ['We', 'Wednesday'],
  ['Th', 'Thursday'],
  ['Fr', 'Friday'],
  ['Sa', 'Saturday'],
  ['Su', 'Sunday'],
] as const;

/**
 * A month as a grid of day buttons, weeks from Monday. One day holds the Tab
 * stop; arrows move by a day or a week, Home and End to the week's ends,
 * Page Up and Page Down by a month (with Shift, a year); Enter or Space picks.
 */
export function MonthPicker(props: { selected: string; today: string; onPick: (date: string) => void }): ReactNode {
  const [focused, setFocused] = useState(props.selected === '' ? props.today : props.selected);
  const grid = useRef<HTMLTableElement>(null);
  const moved = useRef(false);
  const titleId = useId();
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-date="${focused}"]`)?.focus();
  }, [focused]);
  const move = (date: string) => {
    moved.current = true;
    setFocused(date);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const offset = (weekdayIndex(focused) + 6) % 7;
    const moves: Record<string, () => string> = {
      ArrowLeft: () => addDays(focused, -1),
      ArrowRight: () => addDays(focused, 1),
      ArrowUp: () => addDays(focused, -7),
      ArrowDown: () => addDays(focused, 7),
      Home: () => addDays(focused, -offset),
      End: () => addDays(focused, 6 - offset),
      PageUp: () => addMonths(focused, event.shiftKey ? -12 : -1),
      PageDown: () => addMonths(focused, event.shiftKey ? 12 : 1),
    };
    const next = moves[event.key];
    if (!next) return;
    event.preventDefault();
    move(next());
  };
  const start = gridStart(focused);
  const month = focused.slice(0, 7);
  const weeks = Array.from({ length: 6 }, (_, week) => Array.from({ length: 7 }, (_, day) => addDays(start, week * 7 + day)));
  return (
    <div className="month-picker">
      <div className="month-picker-head">
        <IconButton icon={ChevronLeft} label="Previous month" onClick={() => setFocused(addMonths(focused, -1))} />
        <span className="month-picker-title" id={titleId} aria-live="polite">
          {formatMonthTitle(focused)}
        </span>
        <IconButton icon={ChevronRight} label="Next month" onClick={() => setFocused(addMonths(focused, 1))} />
      </div>
      <table className="month-picker-grid" role="grid" aria-labelledby={titleId} ref={grid} onKeyDown={onKeyDown}>
        <thead>
          <tr>
            {weekdayHeads.map(([short, long]) => (
              <th key={short} scope="col" abbr={long}>
                {short}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {weeks.map((days) => (
            <tr key={days[0]}>
              {days.map((date) => (
                <td key={date} role="gridcell" aria-selected={date === props.selected}>
                  <button
                    type="button"
                    className="month-picker-day"
                    data-date={date}
                    data-outside={date.slice(0, 7) === month ? undefined : ''}
                    aria-label={formatFullDate(date)}
                    aria-current={date === props.today ? 'date' : undefined}
                    tabIndex={date === focused ? 0 : -1}
                    onClick={() => props.onPick(date)}
                  >
                    {Number(date.slice(8))}
                  </button>
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Which of a form's date and time fields hold text they could not read: the form does not save while any does. */
export function useUnreadableFields(): { isAnyUnreadable: boolean; report: (label: string, isUnreadable: boolean) => void } {
  const [labels, setLabels] = useState<ReadonlySet<string>>(new Set());
  const report = (label: string, isUnreadable: boolean) =>
    setLabels((current) => {
      if (current.has(label) === isUnreadable) return current;
      const next = new Set(current);
      if (isUnreadable) next.add(label);
      else next.delete(label);
      return next;
    });
  return { isAnyUnreadable: labels.size > 0, report };
}
