// The interface's map: every address and the page it shows. The root layout
// (layouts/root-layout.tsx) decides what surrounds the page; the same tree
// serves the main window, the quick-add window and every note window.
import { createRootRoute, createRoute, createRouter, lazyRouteComponent, redirect, type RouterHistory } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { validateCallbackSearch } from '../screens/auth/sign-in-callback';
import { AuthCallbackPage } from '../screens/auth/auth-callback-page';
import { DesktopSettings } from './desktop-settings';
import { RootLayout } from './layouts/root-layout';
import { getAccount } from '../account/account-state';
import { setNavigationRouter } from '../platform/navigation';
import { calendarWeekOfToday } from '../screens/calendar/route-checks';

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

const AreaPage = onDemandPage(() => import('../screens/areas/area-page'), 'AreaPage');
const NotesIndexPage = onDemandPage(() => import('../screens/notes/notes-page'), 'NotesIndexPage');
const NotesPage = onDemandPage(() => import('../screens/notes/notes-page'), 'NotesPage');
const OnboardingPage = onDemandPage(() => import('../screens/onboarding/onboarding-page'), 'OnboardingPage');
const QuickAddWindow = onDemandPage(() => import('../screens/quick-add/quick-add-window'), 'QuickAddWindow');
const TasksPage = onDemandPage(() => import('../screens/tasks/tasks-page'), 'TasksPage');
const TodayPage = onDemandPage(() => import('../screens/today/today-page'), 'TodayPage');
const TrashPage = onDemandPage(() => import('../screens/trash/trash-page'), 'TrashPage');
const UpcomingPage = onDemandPage(() => import('../screens/upcoming/upcoming-page'), 'UpcomingPage');
const CalendarPage = onDemandPage(() => import('../screens/calendar/calendar-page'), 'CalendarPage');
const NoteRoutePage = onDemandPage(() => import('../screens/notes/note-page'), 'NoteRoutePage');
const NoteWindowPage = onDemandPage(() => import('../screens/notes/note-window-page'), 'NoteWindowPage');
const SettingsPage = onDemandPage(() => import('../screens/settings/settings-page'), 'SettingsPage');

/**
 * A route's component that draws an on-demand page: the router loads the
 * page's chunk with the route, before drawing it.
 */
function drawing(component: () => ReactNode, page: { preload?: () => Promise<void> | undefined }): (() => ReactNode) & { preload: () => Promise<void> | undefined } {
  return Object.assign(component, { preload: () => page.preload?.() });
}

const rootRoute = createRootRoute({ component: RootLayout, notFoundComponent: () => <p className="empty-line">Not Found</p> });

const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ href: '/today' });
  },
});

const todayRoute = createRoute({ getParentRoute: () => rootRoute, path: 'today', component: TodayPage });
const upcomingRoute = createRoute({ getParentRoute: () => rootRoute, path: 'upcoming', component: UpcomingPage });
const tasksRoute = createRoute({ getParentRoute: () => rootRoute, path: 'tasks', component: TasksPage });
const trashRoute = createRoute({ getParentRoute: () => rootRoute, path: 'trash', component: TrashPage });
const onboardingRoute = createRoute({ getParentRoute: () => rootRoute, path: 'onboarding', component: OnboardingPage });

const calendarRoute = createRoute({ getParentRoute: () => rootRoute, path: 'calendar' });
const calendarIndexRoute = createRoute({
  getParentRoute: () => calendarRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ href: calendarWeekOfToday() });
  },
});
const calendarModeDateRoute = createRoute({
  getParentRoute: () => calendarRoute,
  path: '$mode/$date',
  component: drawing(function CalendarRoute() {
    const { mode, date } = calendarModeDateRoute.useParams();
    return <CalendarPage mode={mode} date={date} />;
  }, CalendarPage),
});

const notesRoute = createRoute({ getParentRoute: () => rootRoute, path: 'notes', component: NotesPage });
const notesIndexRoute = createRoute({ getParentRoute: () => notesRoute, path: '/', component: NotesIndexPage });
const notesNoteIdRoute = createRoute({
  getParentRoute: () => notesRoute,
  path: '$noteId',
  component: drawing(function NoteRoute() {
    const { noteId } = notesNoteIdRoute.useParams();
    return <NoteRoutePage key={noteId} noteId={noteId} />;
  }, NoteRoutePage),
});

const areasAreaIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'areas/$areaId',
  component: drawing(function AreaRoute() {
    const { areaId } = areasAreaIdRoute.useParams();
    return <AreaPage areaId={areaId} />;
  }, AreaPage),
});

const settingsTabRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'settings/$tab',
  component: drawing(function SettingsRoute() {
    const { tab } = settingsTabRoute.useParams();
    return <SettingsPage tab={tab} desktop={<DesktopSettings />} />;
  }, SettingsPage),
});

const authCallbackRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'auth/callback',
  validateSearch: (raw: Record<string, unknown>) => validateCallbackSearch(raw),
  component: function AuthCallbackRoute() {
    return <AuthCallbackPage search={authCallbackRoute.useSearch()} />;
  },
});

const windowQuickAddRoute = createRoute({ getParentRoute: () => rootRoute, path: 'window/quick-add', component: QuickAddWindow });
const windowNotesNoteIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'window/notes/$noteId',
  component: drawing(function NoteWindowRoute() {
    const { noteId } = windowNotesNoteIdRoute.useParams();
    return <NoteWindowPage noteId={noteId} />;
  }, NoteWindowPage),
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
