// Placeholder until the detail forms are built: the panel shows while
// something is selected.
import type { ReactNode } from 'react';
import { useSelection } from '../../shell/ui-store';

export function DetailPanel(): ReactNode {
  const selection = useSelection();
  if (selection === undefined) return null;
  return (
    <aside className="detail-panel" aria-label="Details">
      <header className="detail-header">
        <h2 className="detail-heading">{selection.kind === 'task' ? 'Task' : 'Event'}</h2>
      </header>
    </aside>
  );
}
