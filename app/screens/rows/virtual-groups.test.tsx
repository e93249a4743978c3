// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { VirtualGroups, type VirtualGroup } from './virtual-groups';

afterEach(cleanup);

const numbers = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

function Page(props: { groups: VirtualGroup<number>[]; onRowsShown?: (first: number, last: number) => void }): ReactNode {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef}>
      <VirtualGroups
        groups={props.groups}
        scrollRef={scrollRef}
        itemKey={String}
        rowHeight={36}
        onRowsShown={props.onRowsShown}
        renderItem={(n) => (
          <button type="button" onClick={() => undefined}>
            Row {n}
          </button>
        )}
      />
    </div>
  );
}

describe('a list drawn as a window over its rows', () => {
  const groups: VirtualGroup<number>[] = [
    { key: 'a', title: 'First', count: 3, items: numbers(1, 3) },
    { key: 'b', title: 'Second', count: 2000, items: numbers(100, 2000), footer: <input aria-label="Add a task" /> },
  ];

  it('draws a screenful of a long list, each row with its place in its group', () => {
    render(<Page groups={groups} />);
    const second = screen.getByRole('list', { name: 'Second' });
    const rows = within(second).getAllByRole('listitem');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]!.getAttribute('aria-posinset')).toBe('1');
    expect(rows[0]!.getAttribute('aria-setsize')).toBe('2000');
    expect(rows[0]!.textContent).toBe('Row 100');
    const first = within(screen.getByRole('list', { name: 'First' })).getAllByRole('listitem');
    expect(first.map((row) => row.getAttribute('aria-posinset'))).toEqual(['1', '2', '3']);
    expect(screen.getByRole('heading', { name: /^Second/ })).toBeTruthy();
    expect(screen.queryByText('Row 2099')).toBeNull();
    expect(screen.queryByLabelText('Add a task')).toBeNull();
  });

  it('moves the focus with Up and Down from row to row across groups, and stops at the ends', () => {
    render(<Page groups={groups} />);
    const third = screen.getByRole('button', { name: 'Row 3' });
    third.focus();
    fireEvent.keyDown(third, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Row 100');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toBe('Row 2');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toBe('Row 1');
  });

  it('keeps the focused row in the document when the list changes around it', () => {
    const { rerender } = render(<Page groups={groups} />);
    screen.getByRole('button', { name: 'Row 105' }).focus();
    const longer: VirtualGroup<number>[] = [{ key: 'a', title: 'First', count: 60, items: numbers(1, 60) }, groups[1]!];
    rerender(<Page groups={longer} />);
    expect(document.activeElement?.textContent).toBe('Row 105');
    expect(document.activeElement?.closest('[role="listitem"]')?.getAttribute('aria-posinset')).toBe('6');
  });

  it('draws rows not loaded yet as empty places, says which rows it shows, and moves the focus on once a row loads', () => {
    const shown: [number, number][] = [];
    const sparse = (loaded: number): VirtualGroup<number>[] => [
      { key: 'a', title: 'First', count: 3, items: numbers(1, 3) },
      { key: 'b', title: 'Second', count: 2000, items: Array.from({ length: 2000 }, (_, i) => (i < loaded ? 100 + i : undefined)) },
    ];
    const { rerender } = render(<Page groups={sparse(1)} onRowsShown={(first, last) => shown.push([first, last])} />);
    const rows = within(screen.getByRole('list', { name: 'Second' })).getAllByRole('listitem');
    expect(rows[0]!.textContent).toBe('Row 100');
    expect(rows[1]!.textContent).toBe('');
    expect(rows[1]!.getAttribute('aria-posinset')).toBe('2');
    expect(shown.at(-1)![0]).toBe(0);
    expect(shown.at(-1)![1]).toBe(rows.length + 2);
    // Down from the last loaded row waits for the next one to load, then lands on it.
    screen.getByRole('button', { name: 'Row 100' }).focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Row 100');
    rerender(<Page groups={sparse(10)} />);
    expect(document.activeElement?.textContent).toBe('Row 101');
    // A row still loading takes the focus in its turn and hands it on once loaded.
    const waiting = within(screen.getByRole('list', { name: 'Second' })).getAllByRole('listitem')[10]!;
    expect(waiting.getAttribute('aria-busy')).toBe('true');
    waiting.focus();
    expect(document.activeElement).toBe(waiting);
    rerender(<Page groups={sparse(20)} />);
    expect(document.activeElement?.textContent).toBe('Row 110');
  });
});
