// The sidebar's sync indicator: nothing while all is well, otherwise a dot
// and a word, with the explanation as its tooltip.
import type { ReactNode } from 'react';
import { useSyncIndicator, type SyncIndicator } from '../../sync/sync-status';

export const syncIndicatorTexts: Readonly<Record<SyncIndicator, { label: string; tooltip: string }>> = {
  offline: { label: 'Offline', tooltip: 'Changes are saved on this device and will sync when you are back online.' },
  error: { label: 'Sync problem', tooltip: 'Sync failed. It will try again.' },
  'catching-up': { label: 'Syncing…', tooltip: 'Catching up with your other devices.' },
};

export function SyncStatus(): ReactNode {
  const indicator = useSyncIndicator();
  if (indicator === undefined) return null;
  const text = syncIndicatorTexts[indicator];
  return (
    <div className="sync-status" role="status" title={text.tooltip} data-status={indicator}>
      <span className="sync-status-dot" />
      {text.label}
    </div>
  );
}
