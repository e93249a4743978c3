// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { usePageDay } from './use-rows';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('usePageDay', () => {
  it('reads the zone once per tick of its clock, not on every render, and follows a new zone at the next tick', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(Date.parse('2026-03-11T11:00:00Z'));
    const options = vi.spyOn(Intl.DateTimeFormat.prototype, 'resolvedOptions');
    const { result, rerender } = renderHook(() => usePageDay());
    const zone = result.current.zone;
    for (let i = 0; i < 20; i++) rerender();
    expect(options).toHaveBeenCalledTimes(1);

    options.mockReturnValue({ timeZone: 'Pacific/Kiritimati' } as Intl.ResolvedDateTimeFormatOptions);
    rerender();
    expect(result.current.zone).toBe(zone);
    act(() => void vi.advanceTimersByTime(30_000));
    expect(result.current).toMatchObject({ zone: 'Pacific/Kiritimati', today: '2026-03-12' });
  });
});
