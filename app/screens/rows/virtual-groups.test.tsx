// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VirtualGroups, type VirtualGroup } from './virtual-groups';

afterEach(cleanup);

const numbers = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

function Page(props: {
  groups: VirtualGroup<number>[];
  onOpen?: (n: number) => void;
  onTick?: (n: number) => void;
  onRowsShown?: (first: number, last: number) => void;
  onDraw?: (n: number) => void;
}): ReactNode {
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
          <>
            {props.onDraw?.(n)}
            <button type="button" role="checkbox" aria-checked="false" aria-label={`Tick ${n}`} onClick={() => props.onTick?.(n)} />
            <button type="button" onClick={() => props.onOpen?.(n)}>
              Row {n}
            </button>
          </>
        )}
      />
    </div>
  );
}

/**
 * A list that starts 5,000 px down its scroll area, below a screen of it (one
 * of several lists of a page), drawn once it has `groups`; `drawn` collects
 * the rows it draws.
 */
function ListBelow(props: { groups?: VirtualGroup<number>[]; drawn?: Set<number> }): ReactNode {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef}>
      {props.groups && (
        <VirtualGroups
          className="list-below"
          groups={props.groups}
          scrollRef={scrollRef}
          itemKey={String}
          rowHeight={36}
          renderItem={(n) => {
            props.drawn?.add(n);
            return `Row ${n}`;
          }}
        />
      )}
    </div>
  );
}

const focusedRow = () => document.activeElement?.closest('[role="listitem"]')?.textContent;
const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

describe('a list drawn as a window over its rows', () => {
  const groups: VirtualGroup<number>[] = [
    { key: 'a', title: 'First', count: 3, items: numbers(1, 3) },
    { key: 'b', title: 'Second', count: 2000, items: numbers(100, 2000), footer: <input aria-label="Add a task" /> },
  ];

  it('opens with a screenful of a long list and no row below it, each row with its place in its group', () => {
    render(<Page groups={groups} />);
    const second = screen.getByRole('list', { name: 'Second' });
    const rows = within(second).getAllByRole('listitem');
    // Without layout the screen is the window's height, each entry at its estimated height.
    const inSight = Math.ceil(window.innerHeight / 36);
    expect(rows.length).toBeGreaterThan(5);
    expect(screen.getAllByRole('listitem').length + screen.getAllByRole('heading').length).toBeLessThanOrEqual(inSight + 1);
    expect(rows[0]!.getAttribute('aria-posinset')).toBe('1');
    expect(rows[0]!.getAttribute('aria-setsize')).toBe('2000');
    expect(rows[0]!.textContent).toBe('Row 100');
    const first = within(screen.getByRole('list', { name: 'First' })).getAllByRole('listitem');
    expect(first.map((row) => row.getAttribute('aria-posinset'))).toEqual(['1', '2', '3']);
    expect(screen.getByRole('heading', { name: /^Second/ })).toBeTruthy();
    expect(screen.queryByText('Row 2099')).toBeNull();
    expect(screen.queryByLabelText('Add a task')).toBeNull();
  });

  it('is one stop of Tab, and moves between rows with the arrows, j and k, Home and End', () => {
    render(<Page groups={groups} />);
    const stops = [...document.querySelectorAll<HTMLElement>('[role="list"] *')].filter((el) => el.tabIndex >= 0);
    expect(stops).toHaveLength(1);
    expect(stops[0]!.getAttribute('aria-posinset')).toBe('1');
    expect(stops[0]!.textContent).toBe('Row 1');
    stops[0]!.focus();
    press('ArrowDown');
    press('j');
    press('j');
    expect(focusedRow()).toBe('Row 100');
    press('k');
    press('ArrowUp');
    press('ArrowUp');
    press('ArrowUp');
    expect(focusedRow()).toBe('Row 1');
    press('End');
    expect(focusedRow()).toBe('Row 2099');
    expect(document.activeElement?.getAttribute('aria-posinset')).toBe('2000');
    press('Home');
    expect(focusedRow()).toBe('Row 1');
    // The row last visited is the list's stop of Tab.
    press('j');
    expect(
      [...document.querySelectorAll<HTMLElement>('[role="listitem"]')].filter((el) => el.tabIndex === 0).map((el) => el.textContent),
    ).toEqual(['Row 2']);
  });

  it('opens a row with Enter and ticks it with Space; from a control inside, the arrows still move by rows', () => {
    const onOpen = vi.fn();
    const onTick = vi.fn();
    render(<Page groups={groups} onOpen={onOpen} onTick={onTick} />);
    screen.getByText('Row 2').closest<HTMLElement>('[role="listitem"]')!.focus();
    press('Enter');
    press(' ');
    expect(onOpen.mock.calls).toEqual([[2]]);
    expect(onTick.mock.calls).toEqual([[2]]);
    screen.getByRole('checkbox', { name: 'Tick 3' }).focus();
    press('ArrowUp');
    expect(document.activeElement?.getAttribute('role')).toBe('listitem');
    expect(focusedRow()).toBe('Row 2');
  });

  it('gives the focus to the next row when the focused row leaves the list, and keeps it on a row that stays', () => {
    const { rerender } = render(<Page groups={groups} />);
    screen.getByText('Row 105').closest<HTMLElement>('[role="listitem"]')!.focus();
    const longer: VirtualGroup<number>[] = [{ key: 'a', title: 'First', count: 60, items: numbers(1, 60) }, groups[1]!];
    rerender(<Page groups={longer} />);
    expect(focusedRow()).toBe('Row 105');
    expect(document.activeElement?.getAttribute('aria-posinset')).toBe('6');
    const without: VirtualGroup<number>[] = [longer[0]!, { ...groups[1]!, items: groups[1]!.items.filter((n) => n !== 105) }];
    rerender(<Page groups={without} />);
    expect(focusedRow()).toBe('Row 106');
    // The last row of a group gives it to the first row after it.
    rerender(<Page groups={groups} />);
    screen.getByText('Row 3').closest<HTMLElement>('[role="listitem"]')!.focus();
    rerender(<Page groups={[{ ...groups[0]!, items: numbers(1, 2) }, groups[1]!]} />);
    expect(focusedRow()).toBe('Row 100');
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
    // Down from the last loaded row lands on the next one while it loads, and stays on it once loaded.
    screen.getByText('Row 100').closest<HTMLElement>('[role="listitem"]')!.focus();
    press('ArrowDown');
    expect(document.activeElement?.getAttribute('aria-busy')).toBe('true');
    rerender(<Page groups={sparse(10)} />);
    expect(focusedRow()).toBe('Row 101');
    // A row still loading takes the focus in its turn and hands it on once loaded.
    const waiting = within(screen.getByRole('list', { name: 'Second' })).getAllByRole('listitem')[10]!;
    expect(waiting.getAttribute('aria-busy')).toBe('true');
    waiting.focus();
    expect(document.activeElement).toBe(waiting);
    rerender(<Page groups={sparse(20)} />);
    expect(focusedRow()).toBe('Row 110');
  });

  it('leaves the row kept for the focus out of the rows it says it shows, and does not scroll back to it when it is drawn anew', () => {
    const shown: [number, number][] = [];
    const onRowsShown = (first: number, last: number) => shown.push([first, last]);
    // Rows `from` to `from + 199` of 2,000 loaded, the others not.
    const slice = (from: number): VirtualGroup<number>[] => [
      {
        key: 'b',
        title: 'Tasks',
        count: 2000,
        items: Array.from({ length: 2000 }, (_, i) => (i >= from && i < from + 200 ? i : undefined)),
      },
    ];
    const { container, rerender } = render(<Page groups={slice(1800)} onRowsShown={onRowsShown} />);
    const scroller = container.firstElementChild as HTMLElement;
    const scrolls = vi.fn((options: ScrollToOptions) => {
      scroller.scrollTop = options.top ?? scroller.scrollTop;
    });
    scroller.scrollTo = scrolls as unknown as HTMLElement['scrollTo'];
    within(screen.getByRole('list', { name: 'Tasks' }))
      .getAllByRole('listitem')[0]!
      .focus();
    press('End');
    expect(focusedRow()).toBe('Row 1999');
    // Scrolled back to the top, the list reports the rows there, not the focused row kept at the end.
    scroller.scrollTop = 0;
    fireEvent.scroll(scroller);
    expect(shown.at(-1)![0]).toBe(0);
    expect(shown.at(-1)![1]).toBeLessThan(100);
    rerender(<Page groups={slice(0)} onRowsShown={onRowsShown} />);
    // The kept row is drawn anew empty, as the rows near the top load: it keeps the focus, and the list stays at the top.
    expect(document.activeElement?.getAttribute('aria-posinset')).toBe('2000');
    expect(screen.getByText('Row 0')).toBeTruthy();
    scrolls.mockClear();
    rerender(<Page groups={slice(1800)} onRowsShown={onRowsShown} />);
    expect(focusedRow()).toBe('Row 1999');
    expect(scrolls).not.toHaveBeenCalled();
    expect(scroller.scrollTop).toBe(0);
  });

  it('draws again only when a scroll brings in rows it has not drawn, never for a scroll within them, and reads no row’s height meanwhile', () => {
    const onDraw = vi.fn();
    // A row's height read while the list draws would lay out the whole page there and then.
    const heightRead = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get');
    const { container } = render(<Page groups={groups} onDraw={onDraw} />);
    const scroller = container.firstElementChild as HTMLElement;
    // What a laid-out page would report: the whole list's height in a screen.
    Object.defineProperty(scroller, 'scrollHeight', { value: 36 * 2003 });
    Object.defineProperty(scroller, 'clientHeight', { value: 800 });
    Object.defineProperty(scroller, 'scrollTop', { value: 0, writable: true });
    const drawn = () => screen.getAllByRole('listitem').length;
    // The first scroll brings the rows around those in sight.
    scroller.scrollTop = 36;
    fireEvent.scroll(scroller);
    const before = drawn();
    onDraw.mockClear();
    scroller.scrollTop = 36 * 3;
    fireEvent.scroll(scroller);
    expect(onDraw).not.toHaveBeenCalled();
    expect(drawn()).toBe(before);
    scroller.scrollTop = 36 * 500;
    fireEvent.scroll(scroller);
    expect(onDraw).toHaveBeenCalled();
    expect(screen.getByText('Row 600')).toBeTruthy();
    expect(screen.queryByText('Row 100')).toBeNull();
    expect(heightRead).not.toHaveBeenCalled();
    heightRead.mockRestore();
  });

  it('draws only its heading and its stop of Tab while it lies out of sight below other lists, and its rows once scrolled into sight', () => {
    const listTop = 5000;
    let scrolled = 0;
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains('list-below') ? listTop - scrolled : 0;
      return { top, bottom: top, left: 0, right: 0, x: 0, y: top, width: 0, height: 0, toJSON: () => ({}) } as DOMRect;
    });
    const { container } = render(<ListBelow groups={[{ key: 'b', title: 'Below', count: 200, items: numbers(1, 200) }]} />);
    const scroller = container.firstElementChild as HTMLElement;
    Object.defineProperty(scroller, 'scrollTop', { value: 0, writable: true });
    expect(screen.getByRole('heading', { name: /^Below/ })).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((row) => row.textContent)).toEqual(['Row 1']);
    scrolled = listTop - 100;
    scroller.scrollTop = scrolled;
    fireEvent.scroll(scroller);
    expect(screen.getAllByRole('listitem').length).toBeGreaterThan(10);
    rect.mockRestore();
  });

  it('draws no row of a screen it then takes away when it comes into a scroll area already on the page, below other lists', () => {
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains('list-below') ? 5000 : 0;
      return { top, bottom: top, left: 0, right: 0, x: 0, y: top, width: 0, height: 0, toJSON: () => ({}) } as DOMRect;
    });
    const drawn = new Set<number>();
    const { rerender } = render(<ListBelow drawn={drawn} />);
    rerender(<ListBelow drawn={drawn} groups={[{ key: 'b', title: 'Below', count: 200, items: numbers(1, 200) }]} />);
    expect(screen.getAllByRole('listitem').map((row) => row.textContent)).toEqual(['Row 1']);
    expect([...drawn]).toEqual([1]);
    rect.mockRestore();
  });
});
