// Quick add inside the main window, opened by "c" or the palette. The form is
// mounted only while the dialog is open, so every opening starts empty. After
// a creation a note opens its page; a task or an event opens in the detail panel.

import type { ReactNode } from 'react';
import { navigate } from '../../platform/navigation';
import { setQuickAddOpen, setSelection, useQuickAddOpen } from '../ui-store';
import { Dialog } from '../../ui/dialog';
import type { QuickAddResult } from '../new-items/create';
import { QuickAddForm } from './quick-add-form';

function afterCreation(result: QuickAddResult): void {
  setQuickAddOpen(false);
  if (result.kind === 'note') navigate(`/notes/${result.noteId}`);
  else setSelection(result.selection);
}

export function QuickAddDialog(): ReactNode {
  const isOpen = useQuickAddOpen();
  return (
    <Dialog isOpen={isOpen} onOpenChange={setQuickAddOpen} title="Quick add" isTitleHidden isWide>
      {isOpen && <QuickAddForm onCreated={afterCreation} />}
    </Dialog>
  );
}
