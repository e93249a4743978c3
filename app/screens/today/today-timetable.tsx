// The right column of Today: the day's timetable.
import type { ReactNode } from 'react';

export function TodayTimetable(props: { today: string; now: number; zone: string }): ReactNode {
  return <div className="today-timetable" data-drop-date={props.today} />;
}
