// Placeholder until the Tasks page is built.
import type { ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';

export function TasksPage(): ReactNode {
  return (
    <div className="page">
      <PageHeader title="Tasks" />
    </div>
  );
}
