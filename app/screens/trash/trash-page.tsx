// Placeholder until the Trash page is built.
import type { ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';

export function TrashPage(): ReactNode {
  return (
    <div className="page">
      <PageHeader title="Trash" />
    </div>
  );
}
