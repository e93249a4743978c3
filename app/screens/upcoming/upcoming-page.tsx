// Placeholder until the Upcoming page is built.
import type { ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';

export function UpcomingPage(): ReactNode {
  return (
    <div className="page">
      <PageHeader title="Upcoming" />
    </div>
  );
}
