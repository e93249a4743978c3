// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openDesktopDatabase } from '../data/desktop-adapter';
import { latestSchemaVersion } from '../data/schema';
import { tempDatabaseFile } from '../data/testing/temp-database';
import { createTestHost, type TestHost } from '../data/testing/test-host';
import { scaled, waitTimeoutMs } from '../../tests/support/wait';
import { createRoot, type Root } from 'react-dom/client';

let cleanup: () => void;
let file: string;
let container: HTMLElement;
let host: TestHost;
let start: typeof import('./startup').startApp;
let markSignedIn: typeof import('../account/account-state').markSignedIn;
let clearAccount: typeof import('../account/account-state').clearAccount;
const roots: Root[] = [];

// Each test starts the interface as a window of its own would: the
// interface's modules loaded afresh (the window's router, its account), the
// address "/", and its React root unmounted when it ends, so that no page of
// an earlier test follows a later one's sign-in or asks for its frames.
const startApp: typeof start = (into, dependencies = {}) =>
  start(into, {
    createRoot: (element) => {
      const root = createRoot(element);
      roots.push(root);
      return root;
    },
    ...dependencies,
  });

beforeEach(async () => {
  vi.resetModules();
  ({ startApp: start } = await import('./startup'));
  ({ markSignedIn, clearAccount } = await import('../account/account-state'));
  history.replaceState(null, '', '/');
  ({ file, cleanup } = tempDatabaseFile());
  container = document.createElement('div');
  document.body.replaceChildren(container);
  document.documentElement.removeAttribute('data-shell');
  document.documentElement.removeAttribute('data-os');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  for (const root of roots.splice(0)) root.unmount();
  clearAccount();
  globalThis.__QUILLORY_HOST__ = undefined;
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  cleanup();
});

function inDesktopShell(): void {
  host = createTestHost({ file, label: 'main' });
  globalThis.__QUILLORY_HOST__ = host;
}

const text = () => container.textContent ?? '';

describe('startApp in the desktop shell', () => {
  it('opens the database of a signed-in window before its first render, without waiting for a frame', async () => {
    inDesktopShell();
    markSignedIn('user-1');
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const opened = vi.fn(() => openDesktopDatabase(host));
    const openingsAtRender: number[] = [];
    // Today's own queries stay out: the test is about the opening.
    const renderPages = () => {
      openingsAtRender.push(opened.mock.calls.length);
      return null;
    };
    await startApp(container, { openDesktopDatabase: opened, renderPages });
    expect(opened).toHaveBeenCalledOnce();
    // The layout's empty frame, then the pages with the database.
    expect(openingsAtRender).toEqual([1, 1]);
    expect(frames).toEqual([]);
    vi.unstubAllGlobals();
  });

  it(
    'marks the page before opening the database, migrates and renders the main layout',
    async () => {
      inDesktopShell();
      markSignedIn('user-1');
      let shellWhenOpening: string | undefined;
      await startApp(container, {
        openDesktopDatabase: () => {
          shellWhenOpening = document.documentElement.dataset.shell;
          return openDesktopDatabase(host);
        },
      });
      expect(shellWhenOpening).toBe('desktop');
      expect(document.documentElement.dataset.os).toBe('other');
      // The router settles after the first render: the main layout and the page follow as they load.
      await vi.waitFor(() => expect(container.querySelector('nav[aria-label="Main"]')).not.toBeNull(), { timeout: scaled(30_000) });
      await vi.waitFor(() => expect(container.querySelector('.page-title')?.firstChild?.textContent).toBe('Today'), {
        timeout: scaled(30_000),
      });
      const db = await openDesktopDatabase(host);
      expect(await db.query('PRAGMA user_version')).toEqual([{ user_version: latestSchemaVersion }]);
    },
    scaled(60_000),
  );

  it('paints the sign-in page before the database has opened', async () => {
    inDesktopShell();
    let open: () => void = () => undefined;
    const opening = new Promise<void>((resolve) => (open = resolve));
    const started = startApp(container, { openDesktopDatabase: () => opening.then(() => openDesktopDatabase(host)) });
    await vi.waitFor(() => expect(container.querySelector('h1')?.textContent).toBe('Sign in'));
    open();
    await started;
    const db = await openDesktopDatabase(host);
    expect(await db.query('PRAGMA user_version')).toEqual([{ user_version: latestSchemaVersion }]);
  });

  it('asks for the database only once the first screen has been drawn', async () => {
    inDesktopShell();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const opened = vi.fn(() => openDesktopDatabase(host));
    const started = startApp(container, { openDesktopDatabase: opened });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(container.querySelector('h1')?.textContent).toBe('Sign in');
    expect(opened).not.toHaveBeenCalled();
    while (frames.length > 0) frames.splice(0).forEach((frame) => frame(performance.now()));
    await started;
    expect(opened).toHaveBeenCalledOnce();
    vi.unstubAllGlobals();
  });

  it('waits for the report of the sign-in page’s paint where the browser gives one', async () => {
    inDesktopShell();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    const observers: { report: PerformanceObserverCallback; types: string[] }[] = [];
    class ReportingObserver {
      static supportedEntryTypes = ['paint'];
      types: string[] = [];
      constructor(report: PerformanceObserverCallback) {
        observers.push({ report, types: this.types });
      }
      observe(options: { type: string }) {
        this.types.push(options.type);
      }
      disconnect() {}
    }
    vi.stubGlobal('PerformanceObserver', ReportingObserver);
    // The page's deadlines run on a clock that only the test moves; the test
    // itself waits on the real one.
    const realTimeout = setTimeout;
    const turn = () => new Promise((resolve) => realTimeout(resolve, 0));
    const until = async (what: string, done: () => boolean) => {
      const deadline = Date.now() + waitTimeoutMs;
      while (!done()) {
        if (Date.now() > deadline) throw new Error(`never came: ${what}`);
        await turn();
      }
    };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const opened = vi.fn(() => openDesktopDatabase(host));
      const started = startApp(container, { openDesktopDatabase: opened });
      await until('the sign-in page', () => container.querySelector('h1')?.textContent === 'Sign in');
      // Frames that come late, 200 ms after the page was drawn, still leave
      // the report of its paint a wait of its own.
      await vi.advanceTimersByTimeAsync(200);
      expect(opened).not.toHaveBeenCalled();
      await until('the frames, then the wait for the report', () => {
        frames.splice(0).forEach((frame) => frame(performance.now()));
        void vi.advanceTimersByTimeAsync(0);
        return observers.length > 0 || opened.mock.calls.length > 0;
      });
      expect(observers[0]!.types).toEqual(['paint']);
      expect(opened).not.toHaveBeenCalled();
      const report = (name: string) =>
        observers[0]!.report({ getEntries: () => [{ name }] } as unknown as PerformanceObserverEntryList, {} as PerformanceObserver);
      report('first-paint');
      await vi.advanceTimersByTimeAsync(200);
      expect(opened).not.toHaveBeenCalled();
      report('first-contentful-paint');
      await started;
      expect(opened).toHaveBeenCalledOnce();
    } finally {
      vi.useRealTimers();
    }
    vi.unstubAllGlobals();
  });

  it('shows the bridge’s text on the failure screen when a migration fails', async () => {
    inDesktopShell();
    host.intercept = (command, args) =>
      command === 'db_exec' && String(args?.sql).startsWith('CREATE TABLE `events`') ? { error: 'database or disk is full' } : undefined;
    await startApp(container);
    expect(container.querySelector('[role=alert] h1')?.textContent).toBe('Could not open the local database');
    expect(text()).toContain('database or disk is full');
    expect(text()).toContain('Restart the app.');
  });

  it('refuses a database of a newer build on the failure screen', async () => {
    inDesktopShell();
    const db = await openDesktopDatabase(host);
    await db.exec('PRAGMA user_version = 9');
    await startApp(container);
    expect(text()).toMatch(/newer version of Quillory/);
    expect(await db.query('PRAGMA user_version')).toEqual([{ user_version: 9 }]);
  });

  it('shows the failure screen when the pages throw while rendering', async () => {
    inDesktopShell();
    const Broken = (): never => {
      throw new Error('page exploded');
    };
    await startApp(container, { renderPages: () => <Broken /> });
    expect(text()).toContain('Quillory could not start');
    expect(text()).toContain('page exploded');
  });

  it('shows the failure screen when the database cannot be opened at all', async () => {
    inDesktopShell();
    await startApp(container, { openDesktopDatabase: () => Promise.reject('event plugin unavailable') });
    expect(text()).toContain('Could not open the local database');
    expect(text()).toContain('event plugin unavailable');
  });
});

describe('startApp in a browser', () => {
  it('leaves the page unmarked and shows the in-another-tab screen', async () => {
    const migrate = vi.fn();
    await startApp(container, {
      openBrowserDatabase: async () => ({ ok: false, reason: 'in-another-tab' }),
      runMigrations: migrate,
    });
    expect(document.documentElement.hasAttribute('data-shell')).toBe(false);
    expect(container.querySelector('.database-in-use-title')?.textContent).toBe('Quillory is open in another tab');
    expect(container.querySelector('button')?.textContent).toBe('Try again');
    expect(migrate).not.toHaveBeenCalled();
  });

  it('tells a browser user to close other tabs when the worker fails', async () => {
    await startApp(container, { openBrowserDatabase: () => Promise.reject(new Error('wasm failed to compile')) });
    expect(text()).toContain('wasm failed to compile');
    expect(text()).toContain('Close other tabs that have this app open and reload.');
  });
});
