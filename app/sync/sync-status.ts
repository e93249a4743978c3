// What the window shows of its sync engine's status. The indicator appears
// only once a problem has lasted 1.5 s, so a short reconnect never flashes it;
// going back to idle hides it at once.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useServices } from '../data/live-query';
import type { SyncEngineStatus } from './engine';

export type SyncIndicator = 'offline' | 'error' | 'catching-up';

export const syncIndicatorDelay = 1500;

export function useSyncStatus(): SyncEngineStatus {
  const { sync } = useServices();
  return useSyncExternalStore(
    (notify) => sync.onStatus(() => notify()),
    () => sync.status(),
  );
}

/** True from the first "idle" on (or from the start when already idle), for the caller's life. */
export function useCaughtUpOnce(): boolean {
  const status = useSyncStatus();
  const [caughtUp, setCaughtUp] = useState(status === 'idle');
  if (status === 'idle' && !caughtUp) setCaughtUp(true);
  return caughtUp || status === 'idle';
}

export function indicatorOf(status: SyncEngineStatus): SyncIndicator | undefined {
  switch (status) {
    case 'idle':
      return undefined;
    case 'offline':
      return 'offline';
    case 'error':
      return 'error';
    default:
      return 'catching-up';
  }
}

export function useSyncIndicator(): SyncIndicator | undefined {
  const mapped = indicatorOf(useSyncStatus());
  const [shown, setShown] = useState<SyncIndicator | undefined>(undefined);

  useEffect(() => {
    if (mapped === undefined) {
      setShown(undefined);
      return;
    }
    const timer = setTimeout(() => setShown(mapped), syncIndicatorDelay);
    return () => clearTimeout(timer);
  }, [mapped]);

  return mapped === undefined ? undefined : shown;
}
