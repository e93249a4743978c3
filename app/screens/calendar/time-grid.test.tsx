// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../../data/records';
import { at, local, task } from '../../time/testing';
import type { CalendarItem } from './calendar-items';
import type { Range } from './grid-geometry';
import { TimeGrid, type TimeGridProps } from './time-grid';

const zone = 'Europe/Berlin';
const px = (minutes: number) => (minutes * 56) / 60;

// The page has no layout here: no element lies under any point.
document.elementsFromPoint = () => [];
afterEach(cleanup);

function eventItem(key: string, start: string, end: string, fields: Partial<CalendarItem> = {}): CalendarItem {
  return {
    key,
    kind: 'event',
    title: key,
    color: 'var(--sys-blue)',
    start: at(start, zone),
    end: at(end, zone),
    isAllDay: false,
    isRecurring: false,
    isDone: false,
    selection: { kind: 'task', taskId: key },
    ...fields,
  };
}

function taskItem(t: Task, start: string, end: string, isAllDay = false): CalendarItem {
  return { ...eventItem(`task|${t.id}`, start, end), kind: 'task', title: t.title, task: t, isAllDay };
}

function renderGrid(props: Partial<TimeGridProps> & { items: readonly CalendarItem[] }) {
  const handlers = {
    onOpen: vi.fn(),
    onCreate: vi.fn(),
    onChange: vi.fn<(item: CalendarItem, range: Range) => Promise<boolean>>(async () => true),
    onToggleTask: vi.fn(),
  };
  const all: TimeGridProps = {
    dates: ['2026-03-11', '2026-03-12'],
    timeZone: zone,
    now: at('2026-03-11 14:20', zone),
    ...handlers,
    ...props,
  };
  const view = render(<TimeGrid {...all} />);
  return { ...handlers, view, rerender: (next: Partial<TimeGridProps>) => view.rerender(<TimeGrid {...all} {...next} />) };
}

const block = (title: string) => document.querySelector<HTMLElement>(`.grid-block[aria-label^="${title},"]`)!;

function press(target: Element, y: number, init: PointerEventInit = {}) {
  fireEvent.pointerDown(target, { button: 0, pointerId: 1, clientX: 10, clientY: y, ...init });
}
function moveTo(y: number) {
  act(() => {
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 10, clientY: y }));
  });
}
function release(y: number) {
  act(() => {
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, clientX: 10, clientY: y }));
  });
}

describe('TimeGrid layout', () => {
  it('splits overlapping blocks into lanes and draws the all-day row only when needed', () => {
    const { rerender } = renderGrid({
      items: [eventItem('A', '2026-03-11 09:00', '2026-03-11 10:00'), eventItem('B', '2026-03-11 09:30', '2026-03-11 10:30')],
    });
    const lane = (title: string) => [block(title).style.getPropertyValue('--lane'), block(title).style.getPropertyValue('--lanes')];
    expect([lane('A'), lane('B')]).toEqual([
      ['0', '2'],
      ['1', '2'],
    ]);
    expect(block('A').style.top).toBe(`${px(9 * 60)}px`);
    expect(document.querySelector('.time-grid-allday')).toBeNull();

    // A week holds hundreds of blocks: a repeating hour is its head, title and time line, its mark and strip drawn by the stylesheet.
    rerender({ items: [eventItem('Standup', '2026-03-11 09:00', '2026-03-11 10:00', { isRecurring: true })] });
    expect([...block('Standup').querySelectorAll('*')].map((e) => e.className)).toEqual([
      'grid-block-head',
      'grid-block-title',
      'grid-block-time',
    ]);
    expect(block('Standup').classList.contains('grid-block-recurring')).toBe(true);

    const chore = task({ title: 'Chore' });
    rerender({ items: [taskItem(chore, '2026-03-12 00:00', '2026-03-13 00:00', true)] });
    const cells = document.querySelectorAll('.time-grid-allday-cell');
    expect([cells[0].textContent, cells[1].textContent]).toEqual(['', 'Chore']);
  });

  it('draws a block that crosses midnight in both columns and the now line in today’s column', () => {
    renderGrid({ items: [eventItem('Late', '2026-03-11 22:00', '2026-03-12 02:00')] });
    const [first, second] = document.querySelectorAll<HTMLElement>('.grid-block');
    expect([first.style.top, first.style.height]).toEqual([`${px(22 * 60)}px`, `${px(120) - 1}px`]);
    expect([second.style.top, second.style.height]).toEqual(['0px', `${px(120) - 1}px`]);
    const columns = document.querySelectorAll('.time-grid-column');
    expect(columns[0].querySelector<HTMLElement>('.grid-now')!.style.top).toBe(`${px(14 * 60 + 20)}px`);
    expect(columns[1].querySelector('.grid-now')).toBeNull();
    expect([...columns].map((c) => c.getAttribute('data-drop-date'))).toEqual(['2026-03-11', '2026-03-12']);
  });

  it.each([
    ['today shown at 14:20 opens at 13:00', ['2026-03-11'], '2026-03-11 14:20', 13],
    ['today shown at 00:30 opens at the top', ['2026-03-11'], '2026-03-11 00:30', 0],
    ['today not shown opens at 07:00', ['2026-03-20'], '2026-03-11 14:20', 7],
  ])('%s', (_name, dates, now, hour) => {
    renderGrid({ dates, now: at(now, zone), items: [] });
    // The opening hour's label, which stands half above its line, is shown whole.
    expect(document.querySelector('.time-grid-scroll')!.scrollTop).toBe(Math.max(0, hour * 56 - 8));
  });
});

describe('ticking and opening', () => {
  it('ticks a task without opening it, from a block and from an all-day chip whose tick box is not inside its button', () => {
    const write = task({ title: 'Write' });
    const chore = task({ title: 'Chore' });
    const grid = renderGrid({
      items: [taskItem(write, '2026-03-11 09:00', '2026-03-11 10:00'), taskItem(chore, '2026-03-11 00:00', '2026-03-12 00:00', true)],
    });
    for (const title of ['Write', 'Chore']) {
      const box = screen.getByRole('checkbox', { name: `Complete ${title}` });
      expect(box.parentElement!.closest('button')).toBeNull();
      press(box, 100);
      fireEvent.click(box);
      release(100);
    }
    expect(grid.onToggleTask.mock.calls.map(([t]) => t.title)).toEqual(['Write', 'Chore']);
    expect(grid.onOpen).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Chore' }));
    press(block('Write'), 100);
    moveTo(103);
    release(103);
    expect(grid.onOpen.mock.calls.map(([item]) => item.title)).toEqual(['Chore', 'Write']);
    expect(grid.onChange).not.toHaveBeenCalled();
  });

  it('draws a done task and an all-day event with the few elements they need, each colour set once', () => {
    // A year's week holds hundreds of chips and blocks: every element and style each one carries is paid for hundreds of times.
    const done = task({ title: 'Filed', completedAt: at('2026-03-11 08:00', zone) });
    const chore = task({ title: 'Chore', completedAt: at('2026-03-11 08:00', zone) });
    renderGrid({
      items: [
        { ...taskItem(done, '2026-03-11 09:00', '2026-03-11 10:00'), isDone: true },
        { ...taskItem(chore, '2026-03-11 00:00', '2026-03-12 00:00', true), isDone: true },
        eventItem('Fair', '2026-03-11 00:00', '2026-03-12 00:00', { isAllDay: true }),
      ],
    });
    const ticked = screen.getAllByRole('checkbox', { name: /^Complete / });
    expect(ticked.map((box) => [box.getAttribute('aria-checked'), box.childElementCount])).toEqual([
      ['true', 0],
      ['true', 0],
    ]);
    const line = screen.getByRole('button', { name: 'Chore' }).parentElement!;
    const coloured = (root: Element) => [root, ...root.querySelectorAll('*')].filter((e) => e.hasAttribute('style')).length;
    expect([line.className, line.querySelectorAll('*').length, coloured(line)]).toEqual(['grid-chip-line', 3, 1]);
    expect(screen.getByRole('button', { name: 'Fair' }).style.getPropertyValue('--item-color')).toBe('var(--sys-blue)');
    expect(block('Filed').querySelectorAll('*').length).toBe(5);
  });
});

describe('moving and resizing', () => {
  it('moves a block in snapped steps and keeps it where it was dropped once saved', async () => {
    const item = eventItem('Standup', '2026-03-11 09:00', '2026-03-11 09:30');
    const grid = renderGrid({ items: [item] });
    press(block('Standup'), 500);
    moveTo(500 + 56 + 5); // one hour and a little: snaps to one hour
    expect(block('Standup').style.top).toBe(`${px(10 * 60)}px`);
    expect(block('Standup').classList.contains('grid-block-dragging')).toBe(true);
    await act(async () => release(561));
    const [[changed, range]] = grid.onChange.mock.calls;
    expect(changed.key).toBe('Standup');
    expect([local(range.start, zone), local(range.end, zone)]).toEqual(['2026-03-11 10:00', '2026-03-11 10:30']);
    expect(block('Standup').style.top).toBe(`${px(10 * 60)}px`);
    // The saved version arrives with the new item list.
    grid.rerender({ items: [{ ...item, start: range.start, end: range.end }] });
    expect(block('Standup').classList.contains('grid-block-dragging')).toBe(false);
    expect(block('Standup').style.top).toBe(`${px(10 * 60)}px`);
  });

  it('stays where it was dropped while the change is pending, and springs back when it is not saved', async () => {
    const item = eventItem('Gym', '2026-03-11 18:00', '2026-03-11 19:00', { isRecurring: true });
    let answer: (saved: boolean) => void = () => {};
    const grid = renderGrid({ items: [item] });
    grid.onChange.mockImplementation(() => new Promise<boolean>((resolve) => (answer = resolve)));
    press(block('Gym'), 1000);
    moveTo(1000 - 56);
    release(1000 - 56);
    // Another window's write lands while the scope question is open.
    grid.rerender({ items: [item, eventItem('Other', '2026-03-11 07:00', '2026-03-11 08:00')] });
    expect(block('Gym').style.top).toBe(`${px(17 * 60)}px`);
    await act(async () => answer(false));
    expect(block('Gym').style.top).toBe(`${px(18 * 60)}px`);
  });

  it('springs back when the save fails, and reports the failure', async () => {
    const reported = vi.fn();
    vi.stubGlobal('reportError', reported);
    const grid = renderGrid({ items: [eventItem('Call', '2026-03-11 11:00', '2026-03-11 12:00')] });
    grid.onChange.mockRejectedValue(new Error('disk full'));
    press(block('Call'), 0);
    moveTo(112);
    await act(async () => release(112));
    expect(block('Call').style.top).toBe(`${px(11 * 60)}px`);
    expect(reported).toHaveBeenCalledWith(expect.objectContaining({ message: 'disk full' }));
    vi.unstubAllGlobals();
  });

  it('stretches the end in whole minutes and never above the smallest block', async () => {
    const grid = renderGrid({ items: [eventItem('Focus', '2026-03-11 09:00', '2026-03-11 10:00')] });
    // Laid out at 9:00 to 10:00 with the view scrolled to 8:00: its strip is the bottom 6 px.
    vi.spyOn(block('Focus'), 'getBoundingClientRect').mockReturnValue(DOMRect.fromRect({ x: 0, y: 544, width: 100, height: 56 }));
    press(block('Focus'), 600);
    moveTo(600 + 2 * 56);
    moveTo(600 - 2 * 56);
    await act(async () => release(600 - 2 * 56));
    const [[, range]] = grid.onChange.mock.calls;
    expect([local(range.start, zone), local(range.end, zone)]).toEqual(['2026-03-11 09:00', '2026-03-11 09:22']);
    expect(range.end % 60_000).toBe(0);
  });

  it('ignores other buttons and leaves a block that comes back to its place unchanged', async () => {
    const grid = renderGrid({ items: [eventItem('Lunch', '2026-03-11 12:00', '2026-03-11 13:00')] });
    press(block('Lunch'), 300, { button: 2 });
    moveTo(400);
    release(400);
    press(block('Lunch'), 300);
    moveTo(400);
    moveTo(302);
    await act(async () => release(302));
    expect(grid.onChange).not.toHaveBeenCalled();
    expect(grid.onOpen).not.toHaveBeenCalled();
    expect(block('Lunch').classList.contains('grid-block-dragging')).toBe(false);
  });
});

describe('drawing a new event', () => {
  const column = () => document.querySelectorAll('.time-grid-column')[1];

  it('creates the snapped span of a drag over empty space, and nothing for a click or a short drag', () => {
    const grid = renderGrid({ items: [] });
    fireEvent.pointerDown(column(), { button: 0, pointerId: 1, clientY: px(9 * 60 + 5) });
    fireEvent.pointerMove(column(), { pointerId: 1, clientY: px(9 * 60 + 50) });
    expect(column().querySelector<HTMLElement>('.grid-draft')!.style.height).toBe(`${px(45)}px`);
    fireEvent.pointerUp(column(), { pointerId: 1, clientY: px(9 * 60 + 50) });
    expect(column().querySelector('.grid-draft')).toBeNull();

    fireEvent.pointerDown(column(), { button: 0, pointerId: 1, clientY: px(14 * 60) });
    fireEvent.pointerUp(column(), { pointerId: 1, clientY: px(14 * 60 + 6) });
    fireEvent.pointerDown(column(), { button: 0, pointerId: 1, clientY: px(15 * 60) });
    fireEvent.pointerCancel(column(), { pointerId: 1 });

    expect(grid.onCreate).toHaveBeenCalledTimes(1);
    const [[range]] = grid.onCreate.mock.calls;
    expect([local(range.start, zone), local(range.end, zone)]).toEqual(['2026-03-12 09:00', '2026-03-12 09:45']);
  });

  it('never starts from a press on a block', () => {
    const grid = renderGrid({ items: [eventItem('Busy', '2026-03-12 09:00', '2026-03-12 12:00')] });
    press(block('Busy'), px(9 * 60));
    fireEvent.pointerUp(column(), { pointerId: 1, clientY: px(11 * 60) });
    expect(column().querySelector('.grid-draft')).toBeNull();
    expect(grid.onCreate).not.toHaveBeenCalled();
  });
});
