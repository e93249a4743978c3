// The interface's pages by path, until the full route tree replaces this
// table. Add a page with one line: its path pattern (":name" matches one path
// segment, a trailing "/*" any rest) and its component. The first match wins.
import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { AccountGate } from '../account/account-gate';
import { accountRoutes } from '../account/routes';

export interface RouteProps {
  readonly path: string;
  readonly params: Readonly<Record<string, string>>;
}

export interface RouteEntry {
  readonly path: string;
  readonly component: ComponentType<RouteProps>;
}

function PlaceholderPage(): ReactNode {
  return (
    <main className="placeholder-page">
      <h1>Quillory</h1>
      <p>The local database is ready.</p>
    </main>
  );
}

export const routes: RouteEntry[] = [...accountRoutes, { path: '/*', component: PlaceholderPage }];

export function matchRoute(
  pathname: string,
  table: readonly RouteEntry[] = routes,
): { entry: RouteEntry; params: Record<string, string> } | undefined {
  const parts = pathname.split('/').filter(Boolean);
  for (const entry of table) {
    const pattern = entry.path.split('/').filter(Boolean);
    const rest = pattern.at(-1) === '*';
    if (rest) pattern.pop();
    if (rest ? parts.length < pattern.length : parts.length !== pattern.length) continue;
    const params: Record<string, string> = {};
    const matches = pattern.every((segment, i) => {
      if (segment.startsWith(':')) {
        params[segment.slice(1)] = decodeURIComponent(parts[i]!);
        return true;
      }
      return segment === parts[i];
    });
    if (matches) return { entry, params };
  }
  return undefined;
}

const navigationEvent = 'quillory:navigate';

/** Moves to another path of the interface without reloading the page. */
export function navigate(path: string, options: { replace?: boolean } = {}): void {
  if (options.replace) history.replaceState(null, '', path);
  else history.pushState(null, '', path);
  window.dispatchEvent(new Event(navigationEvent));
}

function useLocationPath(): string {
  const [path, setPath] = useState(() => window.location.pathname);
  useEffect(() => {
    const update = (): void => setPath(window.location.pathname);
    window.addEventListener('popstate', update);
    window.addEventListener(navigationEvent, update);
    return () => {
      window.removeEventListener('popstate', update);
      window.removeEventListener(navigationEvent, update);
    };
  }, []);
  return path;
}

export function AppRoutes(): ReactNode {
  const path = useLocationPath();
  const match = matchRoute(path);
  if (!match) return null;
  const Page = match.entry.component;
  return (
    <AccountGate path={path}>
      <Page path={path} params={match.params} />
    </AccountGate>
  );
}
