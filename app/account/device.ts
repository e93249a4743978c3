// This installation's device identifier (one per installation, shared by all
// windows) and the human-readable name sent to the service at sign-in.
import { webStorage } from './web-storage';

const DEVICE_ID_KEY = 'quillory.deviceId';

export function getDeviceId(): string {
  const storage = webStorage();
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored !== null) return stored;
  const id = crypto.randomUUID().toLowerCase();
  storage.setItem(DEVICE_ID_KEY, id);
  return id;
}

export function forgetDeviceId(): void {
  webStorage().removeItem(DEVICE_ID_KEY);
}

const BROWSERS: [string, string][] = [
  ['Edg/', 'Edge'],
  ['OPR/', 'Opera'],
  ['Firefox/', 'Firefox'],
  ['Chrome/', 'Chrome'],
  ['Safari/', 'Safari'],
];

const SYSTEMS: [string, string][] = [
  ['iPhone', 'iPhone'],
  ['iPad', 'iPad'],
  ['Android', 'Android'],
  ['Windows', 'Windows'],
  ['Mac OS X', 'macOS'],
  ['Linux', 'Linux'],
];

function firstMatch(table: [string, string][], userAgent: string): string {
  return table.find(([key]) => userAgent.includes(key))?.[1] ?? 'Unknown';
}

export function desktopDeviceName(userAgent: string): string {
  return `Desktop app on ${firstMatch(SYSTEMS, userAgent)}`;
}

export function browserDeviceName(userAgent: string): string {
  return `${firstMatch(BROWSERS, userAgent)} on ${firstMatch(SYSTEMS, userAgent)}`;
}
