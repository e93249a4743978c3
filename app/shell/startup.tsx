// Start-up of the interface in every window and tab: mark the page for its
// shell, apply the theme and render the pages at once (the signed-out pages
// need no database; the others show the layout's empty frame), then open the
// database with the adapter that suits the host, bring the schema up to date,
// and render the pages again with it.
//
// Whatever fails on the way ends on a screen, never in an empty window: the
// failure screen with the failure's text (if React itself cannot render, the
// same texts are written into the page directly), or, in a browser, the
// notice that another tab holds the database.
import { StrictMode, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { DatabaseAdapter } from '../data/adapter';
import type { BrowserOpenResult } from '../data/browser-adapter';
import { DatabaseProvider } from '../data/database-context';
import { DatabaseInUseScreen, FailureScreen, startFailureTitle, StartupBoundary, writeFailureWithoutReact } from './failure-screen';
import { RouterProvider } from '@tanstack/react-router';
import { createAppRouter, type AppRouter } from './routes';
import { loadSignedIn } from './layouts/root-layout';
import { applyTheme, readTheme } from '../ui/theme';
import { applyShellAttributes, isDesktopShell } from '../platform/shell';
import { answerFlushRequests, registerFlushWriter } from '../platform/flush';
import { startAccount } from '../account/start';
import { getAccount } from '../account/account-state';
import { pageWhenDatabaseInUse, pageWithoutDatabase } from '../screens/auth/sign-in-callback';
import { reportBackgroundError } from '../platform/errors';
import { handOverSignIn, hasEarlySignIn, takeEarlySignIn } from './early-sign-in';

interface StartDependencies {
  openDesktopDatabase(): Promise<DatabaseAdapter>;
  openBrowserDatabase(): Promise<BrowserOpenResult>;
  runMigrations(db: DatabaseAdapter): Promise<void>;
  /** The pages inside the database provider. */
  renderPages(): ReactNode;
  /** The React root the window's screens render into. */
  createRoot(container: HTMLElement): Root;
}

let windowRouter: AppRouter | undefined;

/** The window's one router, made on first use. */
function appRouter(): AppRouter {
  windowRouter ??= createAppRouter();
  return windowRouter;
}

let schemaModule: Promise<typeof import('../data/schema')> | undefined;

/** The migrations' code, fetched once: early where the database opens at once. */
function loadSchema(): Promise<typeof import('../data/schema')> {
  schemaModule ??= import('../data/schema');
  return schemaModule;
}

// The database's code loads while the first screen paints.
const defaultDependencies: StartDependencies = {
  openDesktopDatabase: () => import('../data/desktop-adapter').then((module) => module.openDesktopDatabase()),
  openBrowserDatabase: () => import('../data/browser-adapter').then((module) => module.openBrowserDatabase()),
  runMigrations: (db) => loadSchema().then((module) => module.runMigrations(db)),
  renderPages: () => <RouterProvider router={appRouter()} />,
  createRoot: (container) => createRoot(container),
};

/** How long start-up waits for frames that may never come (a window not shown yet). */
const paintWaitMs = 250;

/** A performance mark set once this window's database has opened and migrated. */
const databaseOpenMark = 'database-open';

/** Settles at the frame after the next one: the frame showing what was rendered has been drawn. */
function afterTwoFrames(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

/** Settles once the browser reports the page's first contentful paint; at once where it reports no paints. */
function afterContentfulPaint(): Promise<void> {
  if (typeof PerformanceObserver === 'undefined' || !PerformanceObserver.supportedEntryTypes?.includes('paint')) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      if (!list.getEntries().some((entry) => entry.name === 'first-contentful-paint')) return;
      observer.disconnect();
      resolve();
    });
    observer.observe({ type: 'paint', buffered: true });
  });
}

/** Settles after `ms` milliseconds. */
function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Settles once the frame showing what was rendered is on screen: at the
 * frame after it (a frame's callbacks run before it is drawn, and it reaches
 * the screen a little later still). When the window then shows text (the
 * router draws its page a moment after the first render), it waits, where
 * the browser tells, for the report of that paint as well: the frame is
 * shown some time after it was drawn, and code asked for meanwhile would
 * compete with it. A hidden page draws no frames, so there it settles at
 * once; a window that draws none after all settles a moment later, and one
 * whose paint is never reported a moment after its frames. The two waits are
 * apart: on a busy machine the frames alone can take longer than the moment,
 * and the report of the paint must not lose its time to them.
 */
function afterNextPaint(container: HTMLElement): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') return Promise.resolve();
  const frames = afterTwoFrames().then(() => true);
  return Promise.race([frames, delay(paintWaitMs).then(() => false)]).then((drawn) =>
    drawn && container.textContent ? Promise.race([afterContentfulPaint(), delay(paintWaitMs)]) : undefined,
  );
}

export async function startApp(container: HTMLElement, dependencies: Partial<StartDependencies> = {}): Promise<void> {
  const deps = { ...defaultDependencies, ...dependencies };
  let root: Root | undefined;

  const show = (screen: ReactNode): void => {
    root ??= deps.createRoot(container);
    const target = root;
    flushSync(() => target.render(screen));
  };
  const showFailure = (failure: unknown, title?: string): void => {
    console.error(failure);
    try {
      show(<FailureScreen failure={failure} title={title} />);
    } catch {
      writeFailureWithoutReact(container, failure, title);
    }
    if (container.childElementCount === 0) writeFailureWithoutReact(container, failure, title);
  };

  try {
    applyShellAttributes();
    startAccount(appRouter());
    applyTheme(readTheme());
    root = deps.createRoot(container);
  } catch (failure) {
    showFailure(failure, startFailureTitle);
    return;
  }

  // The browser page that hands a sign-in to the desktop program needs no
  // database: it must work while another tab holds it.
  try {
    const early = pageWithoutDatabase(window.location);
    if (early !== undefined) {
      show(
        <StrictMode>
          <StartupBoundary>{early}</StartupBoundary>
        </StrictMode>,
      );
      return;
    }
  } catch (failure) {
    showFailure(failure, startFailureTitle);
    return;
  }

  const showPages = (db: DatabaseAdapter | null): void =>
    show(
      <StrictMode>
        <StartupBoundary>
          <DatabaseProvider db={db}>{deps.renderPages()}</DatabaseProvider>
        </StartupBoundary>
      </StrictMode>,
    );

  // A desktop window of a signed-in account shows Today first, which waits
  // for the database and the signed-in layout's code. The host opens the
  // database in its own process, and the code loads while this page renders
  // the layout's empty frame: both are asked for before that render.
  const desktop = isDesktopShell();
  let desktopOpening: Promise<DatabaseAdapter> | undefined;
  // The signed-in layout's code, asked for while the database opens.
  let layoutCode: Promise<unknown> | undefined;
  if (desktop && getAccount().isSignedIn) {
    // The migrations' code too: the database's first statements run them.
    void loadSchema().catch(() => undefined);
    layoutCode = loadSignedIn().catch(() => undefined);
    desktopOpening = deps.openDesktopDatabase();
    // Awaited below; a render failing first must not leave it unhandled.
    desktopOpening.catch(() => undefined);
  }

  try {
    // Where the first script drew the sign-in page, React's first render
    // replaces it with the real one; the router settles first so that this
    // render draws the page, not an empty window.
    if (hasEarlySignIn()) await appRouter().load();
    const early = takeEarlySignIn();
    showPages(null);
    if (early) handOverSignIn(early, container, flushSync);
  } catch (failure) {
    showFailure(failure, startFailureTitle);
    return;
  }

  let db: DatabaseAdapter;
  try {
    // The first screen paints before the database's code even loads: its
    // worker, its migrations and what they start would hold the paint. A
    // desktop window of a signed-in account is the exception (above): its
    // first screen waits for the database, and the host's database takes
    // nothing from the page's paint.
    if (!desktopOpening) {
      await afterNextPaint(container);
      if (getAccount().isSignedIn) layoutCode = loadSignedIn().catch(() => undefined);
    }
    if (desktop) {
      db = await (desktopOpening ?? deps.openDesktopDatabase());
    } else {
      const opened = await deps.openBrowserDatabase();
      if (!opened.ok) {
        // A sign-in link opened in a new tab still signs in; the other tab follows.
        show(pageWhenDatabaseInUse(window.location) ?? <DatabaseInUseScreen />);
        return;
      }
      db = opened.db;
    }
    await deps.runMigrations(db);
    // A statement queued behind everything else the window has asked for
    // finishes only once those writes have.
    const opened = db;
    registerFlushWriter(() => opened.query('SELECT 1', []));
    void answerFlushRequests()?.catch(reportBackgroundError);
    // Harnesses that drive the window's connection themselves wait for this.
    performance.mark(databaseOpenMark);
    // The browser end-to-end test drives the database of its own build; the
    // line is compiled out of every other build.
    if (import.meta.env.MODE === 'e2e') (globalThis as { __quilloryTestDatabase?: DatabaseAdapter }).__quilloryTestDatabase = db;
  } catch (failure) {
    showFailure(failure);
    return;
  }

  try {
    // The layout is drawn with its code at hand: drawn before, it would wait
    // in its lazy form, and React shows what replaces a fallback only after
    // a pause of its own (a failed fetch is the layout's to show).
    if (layoutCode) await layoutCode;
    showPages(db);
  } catch (failure) {
    showFailure(failure, startFailureTitle);
  }
}
