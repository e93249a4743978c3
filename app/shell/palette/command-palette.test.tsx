// @vitest-environment jsdom
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from '@tanstack/react-router';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { noteToRow, taskToRow } from '../../data/records';
import { task } from '../../time/testing';
import { createFakeDatabase, createFakeEngine, FakeServices } from '../../sync/testing/fake-services';
import { uiStore } from '../../screens/ui-store';
import { CommandPalette } from './command-palette';

const todo = task({ title: 'Pay rent' });

function renderPalette() {
  const db = createFakeDatabase({
    tasks: [taskToRow(todo)],
    notes: [noteToRow({ id: 'n1', title: 'Rent contract', isPinned: false, createdAt: 1, updatedAt: 1, source: 'local' })],
  });
  const engine = createFakeEngine(db);
  const root = createRootRoute({
    component: () => (
      <FakeServices db={db} engine={engine}>
        <Outlet />
        <CommandPalette />
      </FakeServices>
    ),
  });
  const page = (path: string) => createRoute({ getParentRoute: () => root, path, component: () => <h1>{path}</h1> });
  const router = createRouter({
    routeTree: root.addChildren([page('/today'), page('/trash'), page('/notes/$noteId')]),
    history: createMemoryHistory({ initialEntries: ['/today'] }),
  });
  render(<RouterProvider router={router} />);
  return router;
}

const input = () => screen.getByRole('combobox', { name: 'Search or run a command' });
const options = () => screen.getAllByRole('option');
const activeLabel = () => options().find((o) => o.getAttribute('aria-selected') === 'true')?.firstChild?.textContent;
const key = (init: KeyboardEventInit & { keyCode?: number }) => fireEvent.keyDown(input(), init);

beforeEach(() => uiStore.set({ selection: undefined, isPaletteOpen: false, isQuickAddOpen: false }));
afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-theme');
  localStorage.clear();
});

async function openPalette(): Promise<void> {
  await screen.findByRole('heading', { name: '/today' });
  act(() => uiStore.set({ isPaletteOpen: true }));
  await screen.findByRole('dialog', { name: 'Search' });
}

describe('command palette', () => {
  it('starts empty with the first row active and its input focused; arrows stop at both ends', async () => {
    renderPalette();
    await openPalette();
    expect(document.activeElement).toBe(input());
    expect(activeLabel()).toBe('Go to Today');
    key({ key: 'ArrowUp' });
    expect(activeLabel()).toBe('Go to Today');
    for (let i = 0; i < 20; i++) key({ key: 'ArrowDown' });
    expect(activeLabel()).toBe('Theme: System');
    fireEvent.mouseMove(options()[2]!);
    expect(activeLabel()).toBe('Go to Calendar');
  });

  it('never runs a row on the Enter that ends a composition; a plain Enter closes the palette, then runs it', async () => {
    const router = renderPalette();
    await openPalette();
    fireEvent.change(input(), { target: { value: 'trash' } });
    key({ key: 'Enter', isComposing: true });
    key({ key: 'Enter', keyCode: 229 });
    expect(router.state.location.pathname).toBe('/today');
    key({ key: 'Enter' });
    await waitFor(() => expect(router.state.location.pathname).toBe('/trash'));
    expect(uiStore.get().isPaletteOpen).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('finds tasks and notes as the user types; a task is selected where the user is', async () => {
    const router = renderPalette();
    await openPalette();
    fireEvent.change(input(), { target: { value: 'RENT' } });
    await waitFor(() => expect(options().map((o) => o.textContent)).toEqual(['Rent contractNote', 'Pay rentTask']));
    fireEvent.click(options()[1]!);
    expect(uiStore.get().selection).toEqual({ kind: 'task', taskId: todo.id });
    expect(router.state.location.pathname).toBe('/today');
  });

  it('says so when nothing matches, and a theme command applies at once', async () => {
    renderPalette();
    await openPalette();
    fireEvent.change(input(), { target: { value: 'zzz' } });
    expect(screen.getByText('No results')).toBeTruthy();
    fireEvent.change(input(), { target: { value: 'dark' } });
    key({ key: 'Enter' });
    expect(document.documentElement.dataset.theme).toBe('dark');
  });
});
