// The event form of the detail panel (being built).
import type { ReactNode } from 'react';
import type { Area, Event } from '../../data/records';
import type { Occurrence } from '../../time/expand';

export function EventForm(_props: { occurrence: Occurrence; events: readonly Event[]; areas: readonly Area[]; zone: string }): ReactNode {
  return null;
}
