// The interface's map: every address and the page it shows. The root layout
// (layouts/root-layout.tsx) decides what surrounds the page; the same tree
// serves the main window, the quick-add window and every note window.
import { createRootRoute, createRoute, createRouter, redirect, type RouterHistory } from '@tanstack/react-router';
import { validateCallbackSearch } from '../screens/auth/sign-in-callback';
import { NoteRoutePage } from '../screens/notes/note-page';
import { AreaPage } from '../screens/areas/area-page';
import { AuthCallbackPage } from '../screens/auth/auth-callback-page';
import { CalendarPage } from '../screens/calendar/calendar-page';
import { NotesIndexPage, NotesPage } from '../screens/notes/notes-page';
import { OnboardingPage } from '../screens/onboarding/onboarding-page';
import { QuickAddWindow } from '../screens/quick-add/quick-add-window';
import { SettingsPage } from '../screens/settings/settings-page';
import { DesktopSettings } from './desktop-settings';
import { TasksPage } from '../screens/tasks/tasks-page';
import { TodayPage } from '../screens/today/today-page';
import { TrashPage } from '../screens/trash/trash-page';
import { UpcomingPage } from '../screens/upcoming/upcoming-page';
import { NoteWindowPage } from '../screens/notes/note-window-page';
import { RootLayout } from './layouts/root-layout';
import { setNavigationRouter } from '../platform/navigation';
import { calendarWeekOfToday } from '../screens/calendar/route-checks';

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
  component: function CalendarRoute() {
    const { mode, date } = calendarModeDateRoute.useParams();
    return <CalendarPage mode={mode} date={date} />;
  },
});

const notesRoute = createRoute({ getParentRoute: () => rootRoute, path: 'notes', component: NotesPage });
const notesIndexRoute = createRoute({ getParentRoute: () => notesRoute, path: '/', component: NotesIndexPage });
const notesNoteIdRoute = createRoute({
  getParentRoute: () => notesRoute,
  path: '$noteId',
  component: function NoteRoute() {
    const { noteId } = notesNoteIdRoute.useParams();
    return <NoteRoutePage key={noteId} noteId={noteId} />;
  },
});

const areasAreaIdRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'areas/$areaId',
  component: function AreaRoute() {
    const { areaId } = areasAreaIdRoute.useParams();
    return <AreaPage areaId={areaId} />;
  },
});

const settingsTabRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: 'settings/$tab',
  component: function SettingsRoute() {
    const { tab } = settingsTabRoute.useParams();
    return <SettingsPage tab={tab} desktop={<DesktopSettings />} />;
  },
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
  component: function NoteWindowRoute() {
    const { noteId } = windowNotesNoteIdRoute.useParams();
    return <NoteWindowPage noteId={noteId} />;
  },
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
