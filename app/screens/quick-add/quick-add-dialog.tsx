// Placeholder until quick add is built: the in-app dialog opens and closes.
import type { ReactNode } from 'react';
import { Dialog } from '../../ui/dialog';
import { setQuickAddOpen, useQuickAddOpen } from '../../shell/ui-store';

export function QuickAddDialog(): ReactNode {
  const isOpen = useQuickAddOpen();
  return (
    <Dialog isOpen={isOpen} onOpenChange={setQuickAddOpen} title="Quick add" isWide>
      <div className="quick-add" />
    </Dialog>
  );
}
