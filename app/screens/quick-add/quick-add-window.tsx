// The page of the desktop's quick-add window, summoned by the global shortcut
// or the tray. The page lives as long as the hidden window, that is the whole
// run of the program: each time the window gains the focus a fresh, empty form
// is mounted, and a creation or Escape only hides the window.

import { useEffect, useState, type ReactNode } from 'react';
import { reportBackgroundError } from '../../data/adapter';
import { hideCurrentWindow, onWindowFocused } from '../../shell/desktop';
import type { Unlisten } from '../../shell/host';
import { QuickAddForm } from './quick-add-form';

function hideWindow(): void {
  hideCurrentWindow().catch(reportBackgroundError);
}

export function QuickAddWindow(): ReactNode {
  const [summons, setSummons] = useState(0);
  useEffect(() => {
    document.documentElement.dataset.window = 'quick-add';
    let stop: Unlisten | undefined;
    let isMounted = true;
    onWindowFocused(() => setSummons((n) => n + 1)).then(
      (unlisten) => {
        if (isMounted) stop = unlisten;
        else unlisten();
      },
      reportBackgroundError,
    );
    return () => {
      isMounted = false;
      stop?.();
    };
  }, []);
  return (
    <div
      className="quick-window"
      role="presentation"
      onKeyDown={(event) => {
        if (event.key === 'Escape') hideWindow();
      }}
    >
      <QuickAddForm key={summons} onCreated={hideWindow} />
    </div>
  );
}
