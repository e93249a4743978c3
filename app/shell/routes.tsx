// The interface's map: every address and the page it shows. The root layout
// (layouts/root-layout.tsx) decides what surrounds the page; the same tree
// serves the main window, the quick-add window and every note window.
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  type AsyncRouteComponent,
  type RouterHistory,
} from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { validateCallbackSearch } from '../screens/auth/sign-in-callback';
import { AuthCallbackPage } from '../screens/auth/auth-callback-page';
import { RootLayout } from './layouts/root-layout';
import { getAccount } from '../account/account-state';
import { setNavigationRouter } from '../platform/navigation';

// Every page loads when first shown, so the first script carries only the
// sign-in page and the layout's frame. A signed-out window draws the sign-in
// page whatever the address, so the router does not load the address's page
// for it: a page chunk asked for then would fail while the service is away,
// and the sign-in page would wait on it. Drawn later, a page loads as it draws.
function onDemandPage<T extends Record<string, unknown>, TKey extends keyof T>(importer: () => Promise<T>, name: TKey) {
  const page = lazyRouteComponent<T, TKey>(importer, name);
  const load = page.preload;
  return Object.assign(page, { preload: () => (getAccount().isSignedIn ? load?.() : undefined) });
}

type Importers = Record<string, () => Promise<Record<string, unknown>>>;
/** The on-demand page of each importer: its module's export named by the key. */
type OnDemandPages<T extends Importers> = {
  [K in keyof T]: K extends keyof Awaited<ReturnType<T[K]>>
    ? Awaited<ReturnType<T[K]>>[K] extends (props: infer P) => unknown
      ? AsyncRouteComponent<P>
      : never
    : never;
};

function onDemandPages<T extends Importers>(importers: T): OnDemandPages<T> {
  return Object.fromEntries(
    Object.entries(importers).map(([name, importer]) => [name, onDemandPage(importer, name)]),
  ) as unknown as OnDemandPages<T>;
}

/** The pages, each named by its module's export of the same name. */
const pages = onDemandPages({
  AreaPage: () => import('../screens/area/area-page'),
  NotesIndexPage: () => import('../screens/notes/notes-page'),
  NotesPage: () => import('../screens/notes/notes-page'),
  OnboardingPage: () => import('../screens/onboarding/onboarding-page'),
  QuickAddWindow: () => import('../screens/quick-add/quick-add-window'),
  TasksPage: () => import('../screens/tasks/tasks-page'),
  TodayPage: () => import('../screens/today/today-page'),
  TrashPage: () => import('../screens/trash/trash-page'),
  UpcomingPage: () => import('../screens/upcoming/upcoming-page'),
  CalendarPage: () => import('../screens/calendar/calendar-page'),
  NoteRoutePage: () => import('../screens/notes/note-page'),
  NoteWindowPage: () => import('../screens/notes/note-window-page'),
  SettingsPage: () => import('../screens/settings/settings-page'),
});

/** The desktop part of the settings page, loaded with that page. */
const DesktopSettings = onDemandPage(() => import('./desktop-settings'), 'DesktopSettings');

/**
 * A route's component that draws on-demand pages: the router loads the
 * pages' chunks with the route, before drawing it.
 */
function drawing(
  component: () => ReactNode,
  ...drawn: { preload?: () => Promise<void> | undefined }[]
): (() => ReactNode) & { preload: () => Promise<void> | undefined } {
  return Object.assign(component, {
    preload: () => {
      const loads = drawn.map((page) => page.preload?.()).filter((load) => load !== undefined);
      return loads.length > 0 ? Promise.all(loads).then(() => undefined) : undefined;
    },
  });
}

const rootRoute = createRootRoute({ component: RootLayout, notFoundComponent: () => <p className="empty-line">Not Found</p> });

const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ href: '/today' });
  },
});

const todayRoute = createRoute({ getParentRoute: () => rootRoute, path: 'today', component: pages.TodayPage });
const upcomingRoute = createRoute({ getParentRoute: () => rootRoute, path: 'upcoming', component: pages.UpcomingPage });
const tasksRoute = createRoute({ getParentRoute: () => rootRoute, path: 'tasks', component: pages.TasksPage });
const trashRoute = createRoute({ getParentRoute: () => rootRoute, path: 'trash', component: pages.TrashPage });
const onboardingRoute = createRoute({ getParentRoute: () => rootRoute, path: 'onboarding', component: pages.OnboardingPage });

const calendarRoute = createRoute({ getParentRoute: () => rootRoute, path: 'calendar' });
const calendarIndexRoute = createRoute({
  getParentRoute: () => calendarRoute,
  path: '/',
  // The date helpers load with the signed-in pages, not with the first script.
  beforeLoad: async () => {
    const { calendarWeekOfToday } = await import('../screens/calendar/route-checks');
    throw redirect({ href: calendarWeekOfToday() });
  },
});
const calendarModeDateRoute = createRoute({
  getParentRoute: () => calendarRoute,
  path: '$mode/$date',
  component: drawing(function CalendarRoute() {
    const { mode, date } = calendarModeDateRoute.useParams();
    return <pages.CalendarPage mode={mode} date={date} />;
  }, pages.CalendarPage),
});

const notesRoute = createRoute({ getParentRoute: () => rootRoute, path: 'notes', component: pages.NotesPage });
const notesIndexRoute = createRoute({ getParentRoute: () => notesRoute, path: '/', component: pages.NotesIndexPage });
const notesNoteIdRoute = createRoute({
  getParentRoute: () => notesRoute,
  path: '$noteId',
  component: drawing(function NoteRoute() {
    const { noteId } = notesNoteIdRoute.useParams();
    return <pages.NoteRoutePage key={noteId} noteId={noteId} />;
  }, pages.NoteRoutePage),
});

const areasAreaIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'areas/$areaId',
  component: drawing(function AreaRoute() {
    const { areaId } = areasAreaIdRoute.useParams();
    return <pages.AreaPage areaId={areaId} />;
  }, pages.AreaPage),
});

const settingsTabRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'settings/$tab',
  component: drawing(
    function SettingsRoute() {
      const { tab } = settingsTabRoute.useParams();
      return <pages.SettingsPage tab={tab} desktop={<DesktopSettings />} />;
    },
    pages.SettingsPage,
    DesktopSettings,
  ),
});

const authCallbackRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'auth/callback',
  validateSearch: (raw: Record<string, unknown>) => validateCallbackSearch(raw),
  component: function AuthCallbackRoute() {
    return <AuthCallbackPage search={authCallbackRoute.useSearch()} />;
  },
});

const windowQuickAddRoute = createRoute({ getParentRoute: () => rootRoute, path: 'window/quick-add', component: pages.QuickAddWindow });
const windowNotesNoteIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'window/notes/$noteId',
  component: drawing(function NoteWindowRoute() {
    const { noteId } = windowNotesNoteIdRoute.useParams();
    return <pages.NoteWindowPage noteId={noteId} />;
  }, pages.NoteWindowPage),
});

export const routeTree = rootRoute.addChildren([
  indexRoute,
  todayRoute,
  upcomingRoute,
  calendarRoute.addChildren([calendarIndexRoute, calendarModeDateRoute]),
  tasksRoute,
  notesRoute.addChildren([notesIndexRoute, notesNoteIdRoute]),
  areasAreaIdRoute,
  trashRoute,
  settingsTabRoute,
  onboardingRoute,
  authCallbackRoute,
  windowQuickAddRoute,
  windowNotesNoteIdRoute,
]);

/** The window's router over the route tree, registered for `navigate`. */
export function createAppRouter(options: { history?: RouterHistory } = {}) {
  const router = createRouter({ routeTree, ...(options.history ? { history: options.history } : {}) });
  setNavigationRouter(router);
  return router;
}

export type AppRouter = ReturnType<typeof createAppRouter>;
