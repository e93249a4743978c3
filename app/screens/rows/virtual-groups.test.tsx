// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { VirtualGroups, type VirtualGroup } from './virtual-groups';

afterEach(cleanup);

const numbers = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

function Page(props: { groups: VirtualGroup<number>[] }): ReactNode {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef}>
      <VirtualGroups
        groups={props.groups}
        scrollRef={scrollRef}
        itemKey={String}
        rowHeight={36}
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
});
