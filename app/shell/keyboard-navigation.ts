// The main window's global key bindings:
// - Ctrl/Cmd+K opens the command palette (also while typing in a field);
// - Escape clears the selection;
// - "g" then t/u/c/k/n within 1.2 s goes to Today, Upcoming, Calendar, Tasks
//   or Notes;
// - "c" opens the in-app quick add.
// Letters match by the physical key too, so the bindings work under layouts
// that type other scripts. Nothing fires while an input method composes.
//
// Escape belongs to whatever has the focus first: typing in a field or
// working in a dialog (the palette, quick add, a question) it closes or
// resets that, and the selection stays. Only an Escape that reaches the page
// itself clears it, so closing the palette never closes the detail panel the
// user is working in.
import { useRouter, type AnyRouter } from '@tanstack/react-router';
import { useEffect } from 'react';
import { hasModKey, isImeComposing, isTextEntry, shortcutLetter } from '../ui/keyboard';
import { calendarWeekOfToday } from '../screens/calendar/route-checks';
import { setPaletteOpen, setQuickAddOpen, setSelection } from '../screens/ui-store';

export const sequenceTimeout = 1200;

const sequenceTargets: ReadonlyMap<string, () => string> = new Map([
  ['t', () => '/today'],
  ['u', () => '/upcoming'],
  ['c', () => calendarWeekOfToday()],
  ['k', () => '/tasks'],
  ['n', () => '/notes'],
]);

function insideOverlay(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]') !== null;
}

/** Installs the bindings on `target`; returns their removal (which also drops a pending "g"). */
export function installKeyBindings(
  router: Pick<AnyRouter, 'navigate'>,
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
): () => void {
  let pending: ReturnType<typeof setTimeout> | undefined;
  const endSequence = (): void => {
    clearTimeout(pending);
    pending = undefined;
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    if (isImeComposing(event)) return;
    const letter = shortcutLetter(event);
    if (hasModKey(event) && letter === 'k') {
      event.preventDefault();
      setPaletteOpen(true);
      return;
    }
    if (event.key === 'Escape') {
      if (!event.defaultPrevented && !isTextEntry(event.target) && !insideOverlay(event.target)) setSelection(undefined);
      return;
    }
    if (isTextEntry(event.target) || event.metaKey || event.ctrlKey || event.altKey) return;
    if (pending !== undefined) {
      endSequence();
      const path = sequenceTargets.get(letter);
      if (path) void router.navigate({ href: path() });
      return;
    }
    if (letter === 'g') {
      pending = setTimeout(endSequence, sequenceTimeout);
    } else if (letter === 'c') {
      event.preventDefault();
      setQuickAddOpen(true);
    }
  };

  target.addEventListener('keydown', onKeyDown as EventListener);
  return () => {
    target.removeEventListener('keydown', onKeyDown as EventListener);
    endSequence();
  };
}

/** The main layout's bindings, for as long as it is mounted. */
export function useKeyboardNavigation(): void {
  const router = useRouter();
  useEffect(() => installKeyBindings(router), [router]);
}
