// The page of the desktop's quick-add window, summoned by the global shortcut
// or the tray. The page lives as long as the hidden window, that is the whole
// run of the program: each time the window gains the focus a fresh, empty form
// is mounted, and a creation or Escape only hides the window. Around its card
// the window is see-through; where no compositor runs the window is opaque,
// and the page paints the card's colour edge to edge instead.
//
// The window hides only once no key is held in it: a window hidden between a
// key's press and its release never sees the release, and the web view then
// swallows the first key typed at the next summons.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { hideCurrentWindow, onWindowFocused } from '../../platform/desktop';
import { findHost, listenerCleanup } from '../../platform/host';
import { QuickAddForm } from './quick-add-form';
import { reportBackgroundError } from '../../platform/errors';

/** Hides the window now, or once the keys held in it are released. */
function useHideWhenKeysReleased() {
  const held = useRef(new Set<string>());
  const isHidePending = useRef(false);
  const hideNow = () => {
    isHidePending.current = false;
    hideCurrentWindow().catch(reportBackgroundError);
  };
  return {
    hide() {
      if (held.current.size === 0) hideNow();
      else isHidePending.current = true;
    },
    keyDown(code: string) {
      held.current.add(code);
    },
    keyUp(code: string) {
      held.current.delete(code);
      if (held.current.size === 0 && isHidePending.current) hideNow();
    },
    /** The window lost the keyboard: nothing is held in it any more. */
    reset() {
      held.current.clear();
      isHidePending.current = false;
    },
  };
}

export function QuickAddWindow(): ReactNode {
  const [summons, setSummons] = useState(0);
  const keys = useHideWhenKeysReleased();
  useEffect(() => {
    const root = document.documentElement;
    root.dataset.window = 'quick-add';
    if (findHost()?.isTransparent === false) root.dataset.opaque = '';
    return listenerCleanup(
      onWindowFocused(() => setSummons((n) => n + 1)),
      reportBackgroundError,
    );
  }, []);
  return (
    <div
      className="quick-window"
      role="presentation"
      onKeyDown={(event) => {
        keys.keyDown(event.code || event.key);
        if (event.key === 'Escape') keys.hide();
      }}
      onKeyUp={(event) => keys.keyUp(event.code || event.key)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) keys.reset();
      }}
    >
      <QuickAddForm key={summons} onCreated={keys.hide} />
    </div>
  );
}
