// Moving to another address of the interface from code that is not a
// component (callbacks of the account side, command actions). The window's
// router registers itself here when it is made; without one (component tests
// of a single screen) the browser's history is used directly.
import type { AnyRouter } from '@tanstack/react-router';

let current: AnyRouter | undefined;

export function setNavigationRouter(router: AnyRouter | undefined): void {
  current = router;
}

/** Goes to `path` (which may carry a query): a new history entry unless `replace`. */
export function navigate(path: string, options: { replace?: boolean } = {}): void {
  if (current) {
    void current.navigate({ href: path, replace: options.replace === true });
    return;
  }
  if (options.replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
}
