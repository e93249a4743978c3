// Placeholder until quick add is built: the quick-add window's card, which
// Escape hides.
import { useEffect, type ReactNode } from 'react';
import { reportBackgroundError } from '../../data/adapter';
import { hideCurrentWindow } from '../../shell/desktop';

export function QuickAddWindow(): ReactNode {
  useEffect(() => {
    document.documentElement.dataset.window = 'quick-add';
  }, []);
  return (
    <div
      className="quick-window"
      role="presentation"
      tabIndex={-1}
      onKeyDown={(event) => {
        if (event.key === 'Escape') hideCurrentWindow().catch(reportBackgroundError);
      }}
    >
      <p className="quick-add-preview">Quick add</p>
    </div>
  );
}
