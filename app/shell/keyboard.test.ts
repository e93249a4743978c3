// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasModKey, isEnterKey, isImeComposing, isTextEntry, shortcutLetter } from '../ui/keyboard';
import { installKeyBindings, sequenceTimeout } from './keyboard-navigation';
import { calendarWeekOfToday } from '../screens/calendar/route-checks';
import { uiStore } from '../screens/ui-store';

function keyEvent(init: KeyboardEventInit & { keyCode?: number }): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(event, 'keyCode', { value: init.keyCode });
  return event;
}

describe('key helpers', () => {
  it.each([
    [{ key: 'a', code: 'KeyA' }, 'a'],
    [{ key: 'G', code: 'KeyG', shiftKey: true }, 'g'],
    [{ key: 'л', code: 'KeyK' }, 'k'],
    [{ key: 'е', code: 'KeyT' }, 't'],
    [{ key: 'Escape', code: 'Escape' }, 'Escape'],
    [{ key: '1', code: 'Digit1' }, '1'],
    [{ key: 'ß', code: 'Minus' }, 'ß'],
  ])('shortcutLetter of %o is %s', (init, letter) => {
    expect(shortcutLetter(keyEvent(init))).toBe(letter);
  });

  it('tells composition, Enter and the modifier keys apart', () => {
    expect(isImeComposing(keyEvent({ key: 'Enter', isComposing: true }))).toBe(true);
    expect(isImeComposing(keyEvent({ key: 'Process', keyCode: 229 }))).toBe(true);
    expect(isEnterKey(keyEvent({ key: 'Enter' }))).toBe(true);
    expect(isEnterKey(keyEvent({ key: 'Enter', isComposing: true }))).toBe(false);
    expect(isEnterKey({ nativeEvent: keyEvent({ key: 'Enter', keyCode: 229 }) })).toBe(false);
    expect(
      [keyEvent({ key: 'k', metaKey: true }), keyEvent({ key: 'k', ctrlKey: true }), keyEvent({ key: 'k', altKey: true })].map(hasModKey),
    ).toEqual([true, true, false]);
  });

  it('counts inputs, text areas, selects and editable content as text entry', () => {
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const inner = document.createElement('p');
    editable.append(inner);
    const entries = ['input', 'textarea', 'select'].map((tag) => document.createElement(tag));
    expect([...entries, editable, inner].map(isTextEntry)).toEqual([true, true, true, true, true]);
    expect([document.createElement('button'), document.body, null].map(isTextEntry)).toEqual([false, false, false]);
  });
});

describe('global key bindings', () => {
  const navigate = vi.fn();
  let remove: () => void;
  let field: HTMLInputElement;

  beforeEach(() => {
    vi.useFakeTimers();
    navigate.mockClear();
    uiStore.set({ selection: { kind: 'task', taskId: 't1' }, isPaletteOpen: false, isQuickAddOpen: false });
    field = document.createElement('input');
    document.body.replaceChildren(field);
    remove = installKeyBindings({ navigate });
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
  });

  /** Presses keys on the page (or in `on`); a number waits that many milliseconds. */
  function press(...steps: (KeyboardEventInit | number)[]): KeyboardEvent[] {
    const sent: KeyboardEvent[] = [];
    for (const step of steps) {
      if (typeof step === 'number') vi.advanceTimersByTime(step);
      else {
        const event = keyEvent(step);
        (document.activeElement ?? document.body).dispatchEvent(event);
        sent.push(event);
      }
    }
    return sent;
  }
  const went = () => navigate.mock.calls.map(([options]) => (options as { href: string }).href);
  const g = { key: 'g', code: 'KeyG' };

  it.each([
    ['g t', [g, { key: 't', code: 'KeyT' }], ['/today']],
    ['g u', [g, { key: 'u', code: 'KeyU' }], ['/upcoming']],
    ['g k', [g, { key: 'k', code: 'KeyK' }], ['/tasks']],
    ['g n', [g, { key: 'n', code: 'KeyN' }], ['/notes']],
    ['g, 1300 ms, t', [g, 1300, { key: 't', code: 'KeyT' }], []],
    ['g g t', [g, g, { key: 't', code: 'KeyT' }], []],
    ['g, Shift, Shift+T', [g, { key: 'Shift', code: 'ShiftLeft' }, { key: 'T', code: 'KeyT', shiftKey: true }], []],
    [
      'Shift+G, Shift+T',
      [
        { key: 'G', code: 'KeyG', shiftKey: true },
        { key: 'T', code: 'KeyT', shiftKey: true },
      ],
      ['/today'],
    ],
    ['g, Cyrillic T key', [g, { key: 'е', code: 'KeyT' }], ['/today']],
    ['g, a digit, t', [g, { key: '1', code: 'Digit1' }, { key: 't', code: 'KeyT' }], []],
  ] as [string, (KeyboardEventInit | number)[], string[]][])('%s', (_name, steps, paths) => {
    press(...steps);
    expect(went()).toEqual(paths);
  });

  it('goes to the week of today on g c, without opening quick add', () => {
    press(g, { key: 'c', code: 'KeyC' });
    expect(went()).toEqual([calendarWeekOfToday()]);
    expect(uiStore.get().isQuickAddOpen).toBe(false);
  });

  it('opens the palette with Ctrl+K, Ctrl+Shift+K and the K key of another layout, also in a field', () => {
    for (const init of [
      { key: 'k', ctrlKey: true },
      { key: 'K', ctrlKey: true, shiftKey: true },
      { key: 'л', code: 'KeyK', metaKey: true },
    ]) {
      uiStore.set({ isPaletteOpen: false, isQuickAddOpen: true });
      field.focus();
      const [event] = press(init);
      expect(uiStore.get()).toMatchObject({ isPaletteOpen: true, isQuickAddOpen: false });
      expect(event!.defaultPrevented).toBe(true);
    }
  });

  it('types "c" in a field and opens quick add with it elsewhere', () => {
    field.focus();
    const [typed] = press({ key: 'c', code: 'KeyC' });
    expect([typed!.defaultPrevented, uiStore.get().isQuickAddOpen]).toEqual([false, false]);
    field.blur();
    uiStore.set({ isPaletteOpen: true });
    const [opened] = press({ key: 'c', code: 'KeyC' });
    expect([opened!.defaultPrevented, uiStore.get().isQuickAddOpen, uiStore.get().isPaletteOpen]).toEqual([true, true, false]);
  });

  it('keeps a "g" pending across keys typed in a field, until its time runs out', () => {
    press(g);
    field.focus();
    press({ key: 'x', code: 'KeyX' });
    field.blur();
    press({ key: 't', code: 'KeyT' });
    expect(went()).toEqual(['/today']);
    press(g, sequenceTimeout, { key: 't', code: 'KeyT' });
    expect(went()).toEqual(['/today']);
  });

  it('fires nothing while an input method composes, Escape included', () => {
    press(
      { key: 'Escape', isComposing: true },
      { key: 'k', ctrlKey: true, isComposing: true },
      { key: 'c', keyCode: 229 },
      { ...g, isComposing: true },
      { key: 't' },
    );
    expect(uiStore.get()).toMatchObject({ selection: { kind: 'task', taskId: 't1' }, isPaletteOpen: false, isQuickAddOpen: false });
    expect(went()).toEqual([]);
  });

  it('clears the selection on an Escape that reaches the page, never one meant for a field or a dialog', () => {
    field.focus();
    press({ key: 'Escape' });
    expect(uiStore.get().selection).toBeDefined();
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    const button = document.createElement('button');
    dialog.append(button);
    document.body.append(dialog);
    button.focus();
    press({ key: 'Escape' });
    expect(uiStore.get().selection).toBeDefined();
    button.blur();
    const [escape] = press({ key: 'Escape' });
    expect(uiStore.get().selection).toBeUndefined();
    expect(escape!.defaultPrevented).toBe(false);
  });

  it('drops a pending "g" when removed', () => {
    press(g);
    remove();
    remove = installKeyBindings({ navigate });
    press({ key: 't', code: 'KeyT' });
    expect(went()).toEqual([]);
  });
});
