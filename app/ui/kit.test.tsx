// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Plus } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, readTheme, setTheme, subscribeTheme, themeKey } from './theme';
import { Button } from './button';
import { Checkbox } from './checkbox';
import { Dialog } from './dialog';
import { IconButton } from './icon-button';
import { Popover } from './popover';
import { SegmentedControl } from './segmented-control';
import { Select } from './select';
import { dismissToast, showToast, ToastHost, toastLifetime, toastStore } from './toast';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  toastStore.set({ toasts: [] });
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  const shown = () => [...document.querySelectorAll('.ui-toast')].map((t) => t.firstChild!.textContent);

  it('stack oldest first and each goes 5 s after its own creation', async () => {
    render(<ToastHost />);
    act(() => showToast({ message: 'one' }));
    await act(() => vi.advanceTimersByTimeAsync(400));
    act(() => showToast({ message: 'two' }));
    await act(() => vi.advanceTimersByTimeAsync(400));
    act(() => showToast({ message: 'three' }));
    expect(shown()).toEqual(['one', 'two', 'three']);
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    await act(() => vi.advanceTimersByTimeAsync(toastLifetime - 800));
    expect(shown()).toEqual(['two', 'three']);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(shown()).toEqual(['three']);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(shown()).toEqual([]);
  });

  it('run an action once and go at once; a throwing action leaves the toast to its timer', async () => {
    vi.stubGlobal('reportError', vi.fn());
    render(<ToastHost />);
    const undo = vi.fn();
    act(() => showToast({ message: 'Moved to Trash', actionLabel: 'Undo', onAction: undo }));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(undo).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
    act(() =>
      showToast({
        message: 'Broken',
        actionLabel: 'Retry',
        onAction: () => {
          throw new Error('no');
        },
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(shown()).toEqual(['Broken']);
    await act(() => vi.advanceTimersByTimeAsync(toastLifetime));
    expect(shown()).toEqual([]);
    act(() => dismissToast('unknown'));
    vi.unstubAllGlobals();
  });
});

describe('theme', () => {
  it.each([
    [null, 'system', null],
    ['sepia', 'system', null],
    ['light', 'light', 'light'],
    ['dark', 'dark', 'dark'],
    ['system', 'system', null],
  ])('stored %s reads as %s', (stored, theme, attribute) => {
    if (stored !== null) localStorage.setItem(themeKey, stored);
    document.documentElement.setAttribute('data-theme', 'light');
    expect(readTheme()).toBe(theme);
    applyTheme(readTheme());
    expect(document.documentElement.getAttribute('data-theme')).toBe(attribute);
  });

  it('stores, applies and tells the listeners', () => {
    const listener = vi.fn(() => expect(document.documentElement.dataset.theme).toBe('dark'));
    const stop = subscribeTheme(listener);
    setTheme('dark');
    expect(localStorage.getItem(themeKey)).toBe('dark');
    stop();
    setTheme('system');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });
});

describe('kit components', () => {
  it('ticks a checkbox inside a clickable row without clicking the row', () => {
    const row = vi.fn();
    const toggle = vi.fn();
    render(
      <div onClick={row}>
        <Checkbox checked={false} label="Complete Pay rent" onChange={toggle} />
      </div>,
    );
    const box = screen.getByRole('checkbox', { name: 'Complete Pay rent' });
    fireEvent.click(box);
    expect(toggle).toHaveBeenCalledWith(true);
    expect(row).not.toHaveBeenCalled();
    expect(box.getAttribute('aria-checked')).toBe('false');
  });

  it('opens and closes a popover given only isOpen by itself', () => {
    render(
      <Popover isOpen={false} trigger={<button type="button">Open</button>}>
        <p>Inside</p>
      </Popover>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(screen.getByText('Inside')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByText('Inside')).toBeNull();
  });

  it('names dialogs by their title, hidden or not, and declares a description only when there is one', () => {
    render(
      <Dialog isOpen onOpenChange={() => undefined} title="Search" isTitleHidden isWide footer={<Button variant="primary">Go</Button>}>
        <p>Body</p>
      </Dialog>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Search' });
    expect(dialog.className).toBe('ui-dialog ui-dialog-wide');
    expect(dialog.hasAttribute('aria-describedby')).toBe(false);
    expect(screen.getByText('Search').className).toBe('ui-dialog-title ui-hidden');
    expect(screen.getByRole('button', { name: 'Go' }).className).toBe('ui-button ui-button-primary');
    expect(dialog.querySelector('.ui-dialog-footer')).not.toBeNull();
  });

  it('gives the focus back on closing to what had it when the dialog opened, and names a popover', async () => {
    function Host(): ReactNode {
      const [isOpen, setOpen] = useState(false);
      return (
        <>
          <button type="button" onKeyDown={(e) => e.key === 'k' && setOpen(true)}>
            Row
          </button>
          <Dialog isOpen={isOpen} onOpenChange={setOpen} title="Search">
            <input aria-label="Query" autoFocus />
          </Dialog>
          <Popover label="New area" trigger={<button type="button">Add</button>}>
            <input aria-label="Name" />
          </Popover>
        </>
      );
    }
    render(<Host />);
    const row = screen.getByRole('button', { name: 'Row' });
    row.focus();
    fireEvent.keyDown(row, { key: 'k' });
    await screen.findByRole('dialog', { name: 'Search' });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await vi.waitFor(() => expect(document.activeElement).toBe(row));
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('dialog', { name: 'New area' })).toBeTruthy();
  });

  it('labels icon buttons and segmented options', () => {
    const change = vi.fn();
    render(
      <>
        <IconButton icon={Plus} label="New area" className="extra" />
        <SegmentedControl
          label="Theme"
          value="dark"
          options={[
            { value: 'light', label: 'Light' },
            { value: 'dark', label: 'Dark' },
          ]}
          onChange={change}
        />
      </>,
    );
    const button = screen.getByRole('button', { name: 'New area' });
    expect([button.title, button.className, button.querySelector('svg')?.getAttribute('aria-hidden')]).toEqual([
      'New area',
      'ui-icon-button extra',
      'true',
    ]);
    expect(screen.getByRole('radio', { name: 'Dark' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('radio', { name: 'Light' }));
    expect(change).toHaveBeenCalledWith('light');
  });
});

describe('Select', () => {
  const options = [
    { value: 'none', label: 'Does not repeat' },
    { value: 'daily', label: 'Every day' },
    { value: 'weekdays', label: 'Every weekday' },
    { value: 'weekly', label: 'Every week' },
  ];
  function Picker(props: { onChange: (value: string) => void }): ReactNode {
    const [value, setValue] = useState('none');
    return (
      <Select
        label="Repeat"
        value={value}
        options={options}
        onChange={(chosen) => {
          setValue(chosen);
          props.onChange(chosen);
        }}
      />
    );
  }

  it('opens, moves, types ahead and chooses from the keyboard; Escape closes it and reaches nothing else', () => {
    const onChange = vi.fn();
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    render(<Picker onChange={onChange} />);
    const box = screen.getByRole('combobox', { name: 'Repeat' });
    expect(box.textContent).toBe('Does not repeat');
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    const active = () => document.getElementById(box.getAttribute('aria-activedescendant')!)?.textContent;
    expect(box.getAttribute('aria-expanded')).toBe('true');
    expect(active()).toBe('Does not repeat');
    fireEvent.keyDown(box, { key: 'End' });
    expect(active()).toBe('Every week');
    fireEvent.keyDown(box, { key: 'e' });
    fireEvent.keyDown(box, { key: 'v' });
    fireEvent.keyDown(box, { key: 'e' });
    fireEvent.keyDown(box, { key: 'r' });
    fireEvent.keyDown(box, { key: 'y' });
    fireEvent.keyDown(box, { key: ' ' });
    fireEvent.keyDown(box, { key: 'w' });
    expect(active()).toBe('Every weekday');
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
    expect(outside).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('daily');
    expect(box.textContent).toBe('Every day');
    window.removeEventListener('keydown', outside);
  });

  it('chooses with the pointer and closes when the focus leaves', () => {
    const onChange = vi.fn();
    render(<Picker onChange={onChange} />);
    const box = screen.getByRole('combobox', { name: 'Repeat' });
    fireEvent.click(box);
    fireEvent.click(screen.getByRole('option', { name: 'Every week' }));
    expect(onChange).toHaveBeenCalledWith('weekly');
    fireEvent.click(box);
    expect(screen.getByRole('option', { name: 'Every week' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.blur(box);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
