// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Area } from '../../data/records';
import { newArea } from '../areas/areas';
import { windowFocusEvent } from '../../platform/desktop';
import type { SaveApi } from '../../sync/save';
import { setQuickAddOpen, uiStore } from '../ui-store';
import { isOccurrence } from '../../time/expand';
import { registerSink } from '../../account/telemetry';
import { installTestHost, removeTestHost, type TestHost } from '../../data/testing/test-host';
import { plannerForEachTest } from '../testing/planner';
import { areaIdFor, createFromQuickAdd } from '../new-items/create';
import { parseQuickAdd } from '../new-items/parse';
import { QuickAddDialog } from './quick-add-dialog';
import { QuickAddForm } from './quick-add-form';
import { QuickAddWindow } from './quick-add-window';

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

beforeEach(() => setQuickAddOpen(false));
afterEach(() => removeTestHost());

function area(name: string, id: string): Area {
  return { ...newArea(name, 'blue', 1), id };
}

describe('createFromQuickAdd', () => {
  it.each([
    ['Report #work', 'work-1'],
    ['Report #WORK', 'work-1'],
    ['Report #"work"', 'work-1'],
    ['Report #wor', undefined],
    ['Report #wor fallback', 'page'],
    ['Report #home', 'home-1'],
    ['Report', undefined],
  ])('%s files the item under %s', (text, areaId) => {
    // Two areas whose names differ only in case: the first in the list wins.
    const areas = [area('Work', 'work-1'), area('work', 'work-2'), area('Home', 'home-1')];
    const parsed = parseQuickAdd({ text: text.replace(' fallback', ''), now: Date.now(), timeZone: zone });
    expect(areaIdFor(parsed.areaName, areas, text.endsWith('fallback') ? 'page' : undefined)).toBe(areaId);
  });

  it('tracks the creation only once the save has settled', async () => {
    const captured: unknown[] = [];
    registerSink({ capture: (event) => captured.push(event), capturePageview() {}, captureError() {} });
    let release: () => void = () => {};
    const save = { notes: () => new Promise<void>((resolve) => (release = resolve)) } as unknown as SaveApi;
    const parsed = parseQuickAdd({ text: '/n Trip ideas', now: Date.now(), timeZone: zone });
    const created = createFromQuickAdd({ parsed, areas: [], now: Date.now(), save });
    await Promise.resolve();
    expect(captured).toEqual([]);
    release();
    await created;
    expect(captured).toEqual([{ name: 'item_created', type: 'note' }]);
    registerSink(undefined);
  });

  it('selects an occurrence that exists for a new repeating event', async () => {
    const saved: unknown[] = [];
    const save = { events: async (records: unknown[]) => void saved.push(...records) } as unknown as SaveApi;
    for (const text of [
      'Sync every week next friday 10am',
      'Standup every weekday 9am sat',
      'Gym every monday tomorrow 7am',
      'Offsite every month all day 3/20',
    ]) {
      const parsed = parseQuickAdd({ text, now: Date.now(), timeZone: zone });
      const result = await createFromQuickAdd({ parsed, areas: [], now: Date.now(), save });
      if (result.kind !== 'event' || result.selection.kind !== 'event') throw new Error(`no event from ${text}`);
      const { occurrence } = result.selection;
      expect(isOccurrence(occurrence.event, occurrence.recurrenceId), text).toBe(true);
    }
    expect(saved).toHaveLength(4);
  });
});

describe('the quick-add form', () => {
  it('creates one record however often Enter is pressed while the save is pending', async () => {
    const main = await testPlanner().openWindow('main');
    let release: () => void = () => {};
    const realWrite = main.engine.write.bind(main.engine);
    vi.spyOn(main.engine, 'write').mockImplementation(async (writes) => {
      await new Promise<void>((resolve) => (release = resolve));
      return realWrite(writes);
    });
    const onCreated = vi.fn();
    main.render(<QuickAddForm onCreated={onCreated} />);
    const field = screen.getByRole('textbox', { name: 'Quick add' });
    await userEvent.type(field, 'Pay rent due friday{Enter}{Enter}');
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(main.engine.write).toHaveBeenCalledTimes(1));
    release();
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    fireEvent.keyDown(field, { key: 'Enter' });
    const tasks = await testPlanner().tasks();
    expect(tasks.map((t) => [t.title, t.due])).toEqual([['Pay rent', { kind: 'date', date: '2026-03-13' }]]);
    expect(main.engine.write).toHaveBeenCalledTimes(1);
  });

  it('keeps previewing impossible text, and Enter on blank text creates nothing', async () => {
    const main = await testPlanner().openWindow('main');
    const onCreated = vi.fn();
    main.render(<QuickAddForm onCreated={onCreated} />);
    const field = screen.getByRole('textbox', { name: 'Quick add' });
    await userEvent.type(field, '   {Enter}');
    expect(onCreated).not.toHaveBeenCalled();
    await userEvent.clear(field);
    await userEvent.type(field, 'Party 25:00 feb 30');
    expect(document.querySelector('.quick-add-preview')?.textContent).toBe('Party 25:00 feb 30  ·  Task');
    await userEvent.type(field, ' 13:00pm tomorrow');
    expect(document.querySelector('.quick-add-preview')?.textContent).toBe('Party 25:00 feb 30 13:00pm  ·  Task · Mar 12');
  });

  it('files text it did not understand only at a second Enter, and asks again once the text changes', async () => {
    const main = await testPlanner().openWindow('main');
    const onCreated = vi.fn();
    main.render(<QuickAddForm onCreated={onCreated} />);
    const field = screen.getByRole('textbox', { name: 'Quick add' });
    const problem = () => document.querySelector('.quick-add-problem')?.textContent;
    await userEvent.type(field, 'Dentist tomorow{Enter}');
    expect(problem()).toBe('Not understood: tomorow · Press Enter again to add it as shown');
    await userEvent.type(field, ' 25/12{Enter}');
    expect(problem()).toBe('Not understood: tomorow, 25/12 · Press Enter again to add it as shown');
    expect(onCreated).not.toHaveBeenCalled();
    await userEvent.type(field, '{Enter}');
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    expect((await testPlanner().tasks()).map((t) => [t.title, t.due])).toEqual([['Dentist tomorow 25/12', undefined]]);
  });

  it('leaves the text for another try when the save fails', async () => {
    const main = await testPlanner().openWindow('main');
    vi.spyOn(main.engine, 'write').mockRejectedValueOnce(new Error('disk full'));
    const reported: unknown[] = [];
    vi.stubGlobal('reportError', (error: unknown) => reported.push(error));
    const onCreated = vi.fn();
    main.render(<QuickAddForm onCreated={onCreated} />);
    const field = screen.getByRole('textbox', { name: 'Quick add' }) as HTMLInputElement;
    await userEvent.type(field, 'buy milk{Enter}');
    await waitFor(() => expect(reported).toHaveLength(1));
    vi.unstubAllGlobals();
    expect(onCreated).not.toHaveBeenCalled();
    expect(field.value).toBe('buy milk');
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    expect((await testPlanner().tasks()).map((t) => t.title)).toEqual(['Buy milk']);
  });
});

describe('the in-app dialog', () => {
  it('opens a new note page, or selects a new task, and closes', async () => {
    const main = await testPlanner().openWindow('main');
    main.render(<QuickAddDialog />);
    act(() => setQuickAddOpen(true));
    await userEvent.type(await screen.findByRole('textbox', { name: 'Quick add' }), '/n Trip ideas{Enter}');
    await waitFor(() => expect(uiStore.get().isQuickAddOpen).toBe(false));
    expect(window.location.pathname).toMatch(/^\/notes\/[0-9a-f-]{36}$/);
    act(() => setQuickAddOpen(true));
    const field = await screen.findByRole('textbox', { name: 'Quick add' });
    expect((field as HTMLInputElement).value).toBe('');
    await userEvent.type(field, 'buy milk{Enter}');
    await waitFor(() => expect(uiStore.get().isQuickAddOpen).toBe(false));
    const [task] = await testPlanner().tasks();
    expect(uiStore.get().selection).toEqual({ kind: 'task', taskId: task.id });
  });
});

describe('the quick-add window', () => {
  function focusWindow(host: TestHost): void {
    act(() => host.deliver(windowFocusEvent, { label: 'quick-add' }));
  }

  it('shows a fresh form at every summons, hides on Escape and after a creation once the keys are released', async () => {
    const host = installTestHost('quick-add');
    const hidden: unknown[] = [];
    const invoke = host.invoke;
    host.invoke = async (command, args) => {
      if (command === 'plugin:window|hide') return void hidden.push(args);
      return invoke(command, args);
    };
    const main = await testPlanner().openWindow('quick-add');
    main.render(<QuickAddWindow />);
    expect(document.documentElement.dataset.window).toBe('quick-add');
    for (const text of ['first', 'second', 'third']) {
      focusWindow(host);
      const field = (await screen.findByRole('textbox', { name: 'Quick add' })) as HTMLInputElement;
      expect(field.value).toBe('');
      await userEvent.type(field, text);
    }
    // Hidden once Escape is released: a window hidden with a key still down
    // would lose the first key of its next summons.
    const field = screen.getByRole('textbox', { name: 'Quick add' });
    fireEvent.keyDown(field, { key: 'Escape', code: 'Escape' });
    await act(() => Promise.resolve());
    expect(hidden).toEqual([]);
    fireEvent.keyUp(field, { key: 'Escape', code: 'Escape' });
    await waitFor(() => expect(hidden).toEqual([{ label: 'quick-add' }]));
    focusWindow(host);
    await userEvent.type(screen.getByRole('textbox', { name: 'Quick add' }), 'Call bank tomorrow{Enter}');
    await waitFor(() => expect(hidden).toHaveLength(2));
    // A creation while Enter is still held waits for its release.
    focusWindow(host);
    const next = await screen.findByRole('textbox', { name: 'Quick add' });
    await userEvent.type(next, 'Buy stamps');
    fireEvent.keyDown(next, { key: 'Enter', code: 'Enter' });
    await waitFor(async () => expect(await testPlanner().tasks()).toHaveLength(2));
    expect(hidden).toHaveLength(2);
    fireEvent.keyUp(next, { key: 'Enter', code: 'Enter' });
    await waitFor(() => expect(hidden).toHaveLength(3));
    expect((await testPlanner().tasks()).map((t) => t.title)).toEqual(['Call bank', 'Buy stamps']);
    expect(uiStore.get().selection).toBeUndefined();
  });
});
