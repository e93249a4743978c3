// @vitest-environment jsdom
// The route tree and its layouts, with the window's sync engine stood in.
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearAccount, markSignedIn } from '../../account/account-state';
import { DatabaseProvider } from '../../data/live-query';
import { areaToRow, noteToRow, type Note } from '../../data/records';
import { onboardedKey } from '../../screens/onboarding/onboarding';
import { calendarWeekOfToday } from '../../screens/calendar/route-checks';
import { createAppRouter } from '../routes';
import { loadSignedIn } from './signed-in-loader';
import { createFakeDatabase, createFakeEngine, FakeServices, type FakeDatabase, type FakeEngine } from '../../sync/testing/fake-services';
import { scaled } from '../../../tests/support/wait';

const window$ = vi.hoisted(() => ({ db: undefined as unknown, engine: undefined as unknown }));

vi.mock('../../account/sync-provider', () => ({
  SyncProvider: (props: { children?: ReactNode }) => (
    <FakeServices db={window$.db as FakeDatabase} engine={window$.engine as FakeEngine}>
      {props.children}
    </FakeServices>
  ),
}));

// How often the layout draws the sidebar: the stand-in draws again only when
// the layout around it does.
const layoutDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock('./sidebar', async (original) => {
  const { Sidebar } = await original<typeof import('./sidebar')>();
  return {
    Sidebar: () => {
      layoutDraws.count++;
      return <Sidebar />;
    },
  };
});

let db: FakeDatabase;
let engine: FakeEngine;

// The layout and the pages load on demand: their modules are compiled once
// here, so no test's waits include the compiler's first pass.
beforeAll(async () => {
  await Promise.all([import('./signed-in'), import('../../screens/today/today-page'), import('../../screens/onboarding/onboarding-page')]);
}, scaled(60_000));

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(onboardedKey, '1');
  db = createFakeDatabase();
  engine = createFakeEngine(db, { status: 'idle' });
  window$.db = db;
  window$.engine = engine;
});
afterEach(() => {
  cleanup();
  clearAccount();
});

function open(path: string) {
  const history = createMemoryHistory({ initialEntries: [path] });
  const router = createAppRouter({ history });
  render(
    <FakeServices db={db} engine={engine}>
      <RouterProvider router={router} />
    </FakeServices>,
  );
  return { router, history, path: () => router.state.location.pathname };
}

const sidebar = () => screen.queryByRole('navigation', { name: 'Main' });
const activeRows = () => [...document.querySelectorAll('.sidebar-active .sidebar-label')].map((label) => label.textContent);

describe('addresses', () => {
  beforeEach(() => markSignedIn('user-1'));

  it.each([
    ['/', '/today'],
    ['/calendar/', calendarWeekOfToday()],
    ['/calendar/year/2024-01-01', calendarWeekOfToday()],
    ['/calendar/week/2024-1-1', calendarWeekOfToday()],
    ['/calendar/week/2024-02-31', '/calendar/week/2024-02-31'],
    ['/settings/desktop', '/settings/appearance'],
    ['/settings/account', '/settings/account'],
  ])('%s ends at %s', async (from, to) => {
    const { path, history } = open(from);
    await waitFor(() => expect(path()).toBe(to));
    expect(history.length).toBe(1);
    await waitFor(() => expect(sidebar()).not.toBeNull());
  });

  it('shows the router’s not-found text inside the main layout', async () => {
    open('/nowhere');
    await screen.findByText('Not Found');
    expect(sidebar()).not.toBeNull();
  });
});

describe('layout choice', () => {
  it('shows the main layout’s empty frame while the database opens, then the layout', async () => {
    markSignedIn('user-1');
    const router = createAppRouter({ history: createMemoryHistory({ initialEntries: ['/today'] }) });
    const view = (database: FakeDatabase | null) => (
      <DatabaseProvider db={database}>
        <RouterProvider router={router} />
      </DatabaseProvider>
    );
    const { rerender } = render(view(null));
    await waitFor(() => expect(document.querySelector('.app[aria-busy="true"] .sidebar')).not.toBeNull());
    expect(sidebar()).toBeNull();
    rerender(
      <FakeServices db={db} engine={engine}>
        <RouterProvider router={router} />
      </FakeServices>,
    );
    await waitFor(() => expect(sidebar()).not.toBeNull());
  });

  it('draws the layout in the very draw the database opens in, once the layout’s code is here', async () => {
    markSignedIn('user-1');
    await loadSignedIn();
    const router = createAppRouter({ history: createMemoryHistory({ initialEntries: ['/today'] }) });
    const { rerender } = render(
      <DatabaseProvider db={null}>
        <RouterProvider router={router} />
      </DatabaseProvider>,
    );
    await waitFor(() => expect(document.querySelector('.app[aria-busy="true"]')).not.toBeNull());
    rerender(
      <FakeServices db={db} engine={engine}>
        <RouterProvider router={router} />
      </FakeServices>,
    );
    // Not the frame again: content that replaces a fallback is shown only after a pause.
    expect(document.querySelector('.app[aria-busy="true"]')).toBeNull();
    expect(sidebar()).not.toBeNull();
  });

  it('shows the sign-in page at any address while signed out, and keeps the address', async () => {
    const { path } = open('/');
    const heading = await screen.findByRole('heading', { name: 'Sign in' });
    expect(path()).toBe('/today');
    expect(sidebar()).toBeNull();
    // A landmark holds the page, which names the product and labels its field where it can be seen.
    expect(screen.getByRole('main').contains(heading)).toBe(true);
    expect(screen.getByRole('main').textContent).toContain('Quillory');
    const field = screen.getByLabelText('Email');
    expect(document.querySelector(`label[for="${field.id}"]`)?.textContent).toBe('Email');
  });

  it.each([['/window/quick-add'], ['/window/notes/n1']])('shows only a message in %s while signed out', async (address) => {
    open(address);
    expect((await screen.findByRole('main')).textContent).toBe('Sign in from the main Quillory window.');
    expect(document.querySelector('.window-message')?.parentElement?.children).toHaveLength(1);
  });

  it.each([[false], [true]])('shows the sign-in return without the sidebar (signed in: %s)', async (signedIn) => {
    if (signedIn) markSignedIn('user-1');
    open('/auth/callback?error=oauth_failed');
    const heading = await screen.findByRole('heading', { name: 'Could not sign in' });
    expect(screen.getByRole('main').contains(heading)).toBe(true);
    expect(sidebar()).toBeNull();
  });

  it('puts a signed-in note window’s page in the window shell', async () => {
    markSignedIn('user-1');
    db.put('notes', [noteToRow({ id: 'n1', title: 'Packing list', isPinned: false, createdAt: 1, updatedAt: 1, source: 'local' })]);
    open('/window/notes/n1');
    expect(((await screen.findByRole('textbox', { name: 'Note title' })) as HTMLInputElement).value).toBe('Packing list');
    expect(document.querySelector('.window-shell .note-page')).not.toBeNull();
    expect(sidebar()).toBeNull();
  });
});

describe('sidebar', () => {
  beforeEach(() => markSignedIn('user-1'));

  it.each([
    [calendarWeekOfToday(), ['Calendar']],
    ['/calendar/week/2020-01-06', []],
    ['/settings/appearance', ['Settings']],
    ['/settings/account', []],
    ['/notes/n1', ['Notes']],
    ['/today', ['Today']],
  ])('marks the rows for %s', async (address, active) => {
    const { path } = open(address);
    await waitFor(() => expect(path()).toBe(address));
    await waitFor(() => expect(sidebar()).not.toBeNull());
    expect(activeRows()).toEqual(active);
  });

  it('lists areas and pinned notes, and creates an area from its form without leaving the page', async () => {
    db.put('areas', [areaToRow({ id: 'a1', name: 'Work', color: 'orange', sortKey: '1', createdAt: 1, updatedAt: 1, source: 'local' })]);
    const note = (id: string, fields: Partial<Note>): Note => ({
      id,
      title: '',
      isPinned: true,
      createdAt: 1,
      updatedAt: 1,
      source: 'local',
      ...fields,
    });
    db.put(
      'notes',
      [note('p1', {}), note('p2', { title: 'Gone', deletedAt: 3 }), note('p3', { title: 'Loose', isPinned: false })].map(noteToRow),
    );
    const { path } = open('/today');
    await screen.findByRole('link', { name: 'Work' });
    expect((await screen.findByRole('link', { name: 'Untitled' })).getAttribute('href')).toBe('/notes/p1');
    expect(screen.queryByRole('link', { name: 'Gone' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'New area' }));
    const name = await screen.findByRole('textbox', { name: 'Area name' });
    const create = screen.getByRole('button', { name: 'Create area' }) as HTMLButtonElement;
    fireEvent.change(name, { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(name, { target: { value: '  Garden ' } });
    fireEvent.click(screen.getByRole('radio', { name: 'teal' }));
    fireEvent.keyDown(name, { key: 'Enter', isComposing: true });
    expect(engine.writes).toHaveLength(0);
    fireEvent.keyDown(name, { key: 'Enter' });
    await screen.findByRole('link', { name: 'Garden' });
    expect(screen.queryByRole('textbox', { name: 'Area name' })).toBeNull();
    expect(engine.writes[0]![0]!.row).toMatchObject({ name: 'Garden', color: 'teal' });
    expect(path()).toBe('/today');
  });
});

describe('background behaviours', () => {
  it('never draw the layout again when the lists they read arrive', async () => {
    markSignedIn('user-1');
    act(() => engine.setStatus('offline'));
    open('/today');
    await screen.findByRole('navigation', { name: 'Main' });
    const drawn = layoutDraws.count;
    // The areas the onboarding check reads load, and the window catches up.
    for (let turn = 0; turn < 5; turn++) await act(async () => undefined);
    act(() => engine.setStatus('idle'));
    for (let turn = 0; turn < 5; turn++) await act(async () => undefined);
    expect(layoutDraws.count).toBe(drawn);
  });
});

describe('onboarding redirect', () => {
  beforeEach(() => {
    markSignedIn('user-1');
    localStorage.removeItem(onboardedKey);
  });

  it('waits until the window has caught up once, then sends a user without areas to onboarding', async () => {
    act(() => engine.setStatus('offline'));
    const { path } = open('/today');
    await screen.findByRole('navigation', { name: 'Main' });
    // The live areas have loaded (empty) once these turns have run.
    for (let turn = 0; turn < 5; turn++) await act(async () => undefined);
    expect(path()).toBe('/today');
    act(() => engine.setStatus('idle'));
    await waitFor(() => expect(path()).toBe('/onboarding'));
    fireEvent.click(await screen.findByRole('button', { name: 'Skip for now' }));
    await waitFor(() => expect(path()).toBe('/today'));
    expect(localStorage.getItem(onboardedKey)).toBe('1');
  });

  it('never redirects when the catch-up brought an area that the live list has not shown yet', async () => {
    act(() => engine.setStatus('offline'));
    const { path } = open('/today');
    await screen.findByRole('navigation', { name: 'Main' });
    for (let turn = 0; turn < 5; turn++) await act(async () => undefined);
    // Written without a change notice: the live list still holds its empty load.
    db.put('areas', [areaToRow({ id: 'a1', name: 'Work', color: 'orange', sortKey: '1', createdAt: 1, updatedAt: 1, source: 'local' })], {
      notify: false,
    });
    act(() => engine.setStatus('idle'));
    await waitFor(() => expect(localStorage.getItem(onboardedKey)).toBe('1'));
    expect(path()).toBe('/today');
  });

  it('marks a user with an area as onboarded and never redirects', async () => {
    db.put('areas', [areaToRow({ id: 'a1', name: 'Work', color: 'orange', sortKey: '1', createdAt: 1, updatedAt: 1, source: 'local' })]);
    const { path } = open('/today');
    await waitFor(() => expect(localStorage.getItem(onboardedKey)).toBe('1'));
    expect(path()).toBe('/today');
  });
});
