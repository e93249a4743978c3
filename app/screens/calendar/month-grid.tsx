// Six weeks from the Monday on or before the first of the month, each day a
// cell with its first few items as chips. A day's number opens its day view;
// a chip opens its item. Chips are not dragged and carry no tick box.
//
// A cell lists as many items as its height has room for, and when some are
// left over, the line that counts them takes the last place, so the count is
// always in sight whatever the window's size.

import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { todayInZone } from '../../time/time';
import { classNames } from '../../ui/class-names';
import { dayOfMonth, formatLongDay, weekdayShort } from '../format/dates';
import type { CalendarItem } from './calendar-items';
import { monthGridDates } from './calendar-dates';
import { monthCells } from './month-cells';

/** How many lines (chips, or the count of the rest) fit below a cell's date; undefined until laid out. */
function useCellLines(): [RefObject<HTMLDivElement | null>, number | undefined] {
  const cells = useRef<HTMLDivElement>(null);
  const [lines, setLines] = useState<number | undefined>(undefined);
  useLayoutEffect(() => {
    const element = cells.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const cell = element.querySelector<HTMLElement>('.month-cell');
      const date = cell?.querySelector<HTMLElement>('.month-cell-date');
      if (!cell || !date || cell.clientHeight === 0) return;
      const style = getComputedStyle(cell);
      const room = cell.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - date.offsetHeight;
      const line = parseFloat(style.getPropertyValue('--month-line')) + (parseFloat(style.rowGap) || 0);
      if (line > 0) setLines(Math.max(0, Math.floor(room / line)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [cells, lines];
}

export function MonthGrid(props: {
  anchor: string;
  items: readonly CalendarItem[];
  timeZone: string;
  now: number;
  onOpen: (item: CalendarItem) => void;
  onPickDate: (date: string) => void;
}): ReactNode {
  const today = todayInZone(props.now, props.timeZone);
  const month = props.anchor.slice(0, 7);
  const dates = useMemo(() => monthGridDates(props.anchor), [props.anchor]);
  const [cells, lines] = useCellLines();
  const cellItems = useMemo(() => monthCells(props.items, dates, props.timeZone, lines), [props.items, dates, props.timeZone, lines]);
  return (
    <div className="month-grid">
      <div className="month-grid-head">
        {dates.slice(0, 7).map((date) => (
          <div key={date} className="month-grid-weekday">
            {weekdayShort(date)}
          </div>
        ))}
      </div>
      <div className="month-grid-cells" ref={cells}>
        {dates.map((date, index) => {
          const { chips, moreCount } = cellItems[index];
          return (
            <div key={date} className={classNames('month-cell', date.slice(0, 7) !== month && 'month-cell-outside')}>
              <button
                type="button"
                className={classNames('month-cell-date', date === today && 'month-cell-today')}
                aria-label={formatLongDay(date)}
                onClick={() => props.onPickDate(date)}
              >
                {dayOfMonth(date)}
              </button>
              {chips.map((item) => (
                <button
                  key={item.key}
                  type="button"
                  className={classNames('month-chip', `month-chip-${item.kind}`, item.isDone && 'month-chip-done')}
                  style={{ '--item-color': item.color } as CSSProperties}
                  onClick={() => props.onOpen(item)}
                >
                  {item.title}
                </button>
              ))}
              {moreCount > 0 && (
                <button
                  type="button"
                  className="month-more"
                  aria-label={`${moreCount} more on ${formatLongDay(date)}`}
                  onClick={() => props.onPickDate(date)}
                >
                  {moreCount} more
                </button>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
