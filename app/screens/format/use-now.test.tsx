// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useNow } from './use-now';

function Clock() {
  return <p>{useNow()}</p>;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

it('takes the time at mount and every 30 seconds, and stops at unmount', () => {
  const view = render(<Clock />);
  expect(screen.getByText('1000000')).toBeTruthy();
  act(() => {
    vi.advanceTimersByTime(29_999);
  });
  expect(screen.getByText('1000000')).toBeTruthy();
  act(() => {
    vi.advanceTimersByTime(1);
  });
  expect(screen.getByText('1030000')).toBeTruthy();
  view.unmount();
  expect(vi.getTimerCount()).toBe(0);
});
