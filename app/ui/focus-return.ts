// Gives the focus back when a part of the window that held it closes: the
// element that had the focus when it opened takes it again, as long as the
// focus was inside the closing part and that element is still on the page.
// A part that stays open for something else (`openKey` changes) gives the
// focus back to what opened that, where it was opened from outside.
import { useEffect, useRef, type RefObject } from 'react';

function focusedElement(): HTMLElement | null {
  const element = document.activeElement;
  return element instanceof HTMLElement && element !== document.body ? element : null;
}

export function useFocusReturn(isOpen: boolean, container: RefObject<HTMLElement | null>, openKey?: string): void {
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  const openedFor = useRef<string | undefined>(undefined);
  const shouldReturn = useRef(false);
  // Read while rendering, before the part leaves the page and takes the focus with it.
  if (isOpen && !wasOpen.current) opener.current = focusedElement();
  if (isOpen && wasOpen.current && openKey !== openedFor.current && !container.current?.contains(document.activeElement)) {
    opener.current = focusedElement() ?? opener.current;
  }
  openedFor.current = openKey;
  if (!isOpen && wasOpen.current) shouldReturn.current = container.current?.contains(document.activeElement) ?? false;
  wasOpen.current = isOpen;
  useEffect(() => {
    if (isOpen || !shouldReturn.current) return;
    shouldReturn.current = false;
    const element = opener.current;
    opener.current = null;
    if (element?.isConnected && focusedElement() === null) element.focus({ preventScroll: true });
  }, [isOpen]);
}
