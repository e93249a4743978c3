// Placeholder until the calendar page is built. An address the calendar
// cannot show is replaced by the week of today.
import { useEffect, type ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';
import { navigate } from '../../shell/navigation';
import { calendarWeekOfToday, isCalendarAddress } from '../../shell/route-checks';

export function CalendarPage(props: { mode: string; date: string }): ReactNode {
  const valid = isCalendarAddress(props.mode, props.date);
  useEffect(() => {
    if (!valid) navigate(calendarWeekOfToday(), { replace: true });
  }, [valid]);
  if (!valid) return null;
  return (
    <div className="page">
      <PageHeader title="Calendar" />
    </div>
  );
}
