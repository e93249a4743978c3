// Placeholder until the Today page is built.
import type { ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';

export function TodayPage(): ReactNode {
  return (
    <div className="page">
      <PageHeader title="Today" />
    </div>
  );
}
