// The one switch "Share anonymous usage and error reports". Stored in web
// storage ("quillory.shareUsage": "off" means off, anything else on) and read
// at every use, so every window follows a change at once. The desktop host
// keeps its own copy for its crash reports.
import { invoke } from '../platform/host';
import { webStorage } from './web-storage';

export const SHARE_USAGE_KEY = 'quillory.shareUsage';

type Listener = (isSharing: boolean) => void;
const listeners = new Set<Listener>();

export function isSharingUsage(): boolean {
  return webStorage().getItem(SHARE_USAGE_KEY) !== 'off';
}

export function setSharingUsage(isSharing: boolean): void {
  if (isSharing) webStorage().removeItem(SHARE_USAGE_KEY);
  else webStorage().setItem(SHARE_USAGE_KEY, 'off');
  for (const listener of [...listeners]) listener(isSharing);
}

export function onSharingUsageChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Tells the desktop host the switch; its answer and failure are ignored. */
export function mirrorSharingToHost(isSharing: boolean): void {
  invoke('set_share_usage', { isSharing }).catch(() => {});
}
