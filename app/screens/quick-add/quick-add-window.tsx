// Placeholder until quick add is built: the quick-add window's card.
import { useEffect, type ReactNode } from 'react';

export function QuickAddWindow(): ReactNode {
  useEffect(() => {
    document.documentElement.dataset.window = 'quick-add';
  }, []);
  return (
    <div className="quick-window">
      <p className="quick-add-preview">Quick add</p>
    </div>
  );
}
