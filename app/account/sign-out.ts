// Signing out of this device, the account's devices, and the account's
// scheduled deletion: the calls behind the account and devices settings.
import type { AccountAnswer, Device, DeviceList, LogoutRequest } from '@quillory/protocol';
import type { DatabaseAdapter } from '../data/adapter';
import type { SyncEngine } from '../sync/engine';
import { unsentNotePrefix } from '../sync/unsent-notes';
import { apiRequest, readField, readNumber, readText, timeouts } from './client';
import { getDeviceId } from './device';
import { authedRequest, getAccessToken } from './tokens';
import { signOutLocally } from './wipe';

const SEND_ROUNDS = 20;
const SEND_ROUND_PAUSE_MS = 500;
/** Sign-out does not wait longer than this for the service; the device signs out regardless. */
const REMOTE_SIGN_OUT_TIMEOUT_MS = 5_000;

/**
 * What signing out now would lose: the changes in the outbox, and one for
 * each note whose edits the service has not confirmed yet (its unsent mark).
 */
export async function countUnsent(db: DatabaseAdapter): Promise<number> {
  const rows = await db.query(
    'SELECT (SELECT COUNT(*) FROM outbox) + ' +
      `(SELECT COUNT(*) FROM sync_state WHERE substr(key, 1, ${unsentNotePrefix.length}) = ?) AS total`,
    [unsentNotePrefix],
  );
  const total = rows[0]?.total;
  return typeof total === 'number' ? total : 0;
}

export async function waitUntilSent(options: {
  settled: () => Promise<void>;
  countUnsent: () => Promise<number>;
  sleep: (ms: number) => Promise<void>;
  maxPolls?: number;
}): Promise<boolean> {
  const rounds = options.maxPolls ?? SEND_ROUNDS;
  for (let i = 0; i < rounds; i++) {
    await options.settled();
    if ((await options.countUnsent()) === 0) return true;
    await options.sleep(SEND_ROUND_PAUSE_MS);
  }
  return false;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function sendPendingChanges(db: DatabaseAdapter, engine: SyncEngine): Promise<boolean> {
  return waitUntilSent({ settled: () => engine.settled(), countUnsent: () => countUnsent(db), sleep });
}

/** Unregisters this device and ends the service session; never fails, never waits long. */
async function signOutRemote(): Promise<void> {
  const timeoutMs = Math.min(REMOTE_SIGN_OUT_TIMEOUT_MS, timeouts.requestMs);
  const token = await getAccessToken();
  if (token.ok) {
    await apiRequest({
      path: `/devices/${encodeURIComponent(getDeviceId())}`,
      method: 'DELETE',
      accessToken: token.token,
      timeoutMs,
    });
  }
  const body: LogoutRequest = {};
  await apiRequest({ path: '/auth/logout', method: 'POST', body, timeoutMs });
}

export async function signOut(db: DatabaseAdapter, engine: SyncEngine | undefined): Promise<void> {
  await engine?.stop();
  // The service half is bounded in time: a hung renewal or request never
  // keeps the device signed in.
  await Promise.race([signOutRemote().catch(() => {}), sleep(3 * Math.min(REMOTE_SIGN_OUT_TIMEOUT_MS, timeouts.requestMs))]);
  await signOutLocally(db);
}

export function parseAccount(body: unknown): AccountAnswer | undefined {
  const email = readText(body, 'email');
  if (email === undefined) return undefined;
  const deletionAt = readNumber(body, 'deletionAt');
  return { email, ...(deletionAt !== undefined ? { deletionAt } : {}) };
}

export async function fetchAccount(): Promise<AccountAnswer | undefined> {
  const result = await authedRequest({ path: '/me', method: 'GET' });
  return result.ok ? parseAccount(result.body) : undefined;
}

export async function requestAccountDeletion(): Promise<boolean> {
  return (await authedRequest({ path: '/me/deletion', method: 'POST' })).ok;
}

export async function cancelAccountDeletion(): Promise<boolean> {
  return (await authedRequest({ path: '/me/deletion', method: 'DELETE' })).ok;
}

function parseDevice(value: unknown): Device | undefined {
  const id = readText(value, 'id');
  const name = readText(value, 'name');
  const platform = readText(value, 'platform');
  const createdAt = readNumber(value, 'createdAt');
  if (id === undefined || name === undefined || platform === undefined || createdAt === undefined) return undefined;
  const lastSeenAt = readNumber(value, 'lastSeenAt');
  return { id, name, platform, createdAt, ...(lastSeenAt !== undefined ? { lastSeenAt } : {}) };
}

export function parseDeviceList(body: unknown): DeviceList | undefined {
  const list = readField(body, 'devices');
  const currentDeviceId = readText(body, 'currentDeviceId');
  if (!Array.isArray(list) || currentDeviceId === undefined) return undefined;
  return { devices: list.map(parseDevice).filter((d): d is Device => d !== undefined), currentDeviceId };
}

export async function fetchDevices(): Promise<{ ok: true; value: DeviceList } | { ok: false }> {
  const token = await getAccessToken();
  if (!token.ok) return { ok: false };
  const result = await apiRequest({ path: '/devices', method: 'GET', accessToken: token.token });
  const value = result.ok ? parseDeviceList(result.body) : undefined;
  return value ? { ok: true, value } : { ok: false };
}

export async function revokeDevice(id: string): Promise<boolean> {
  const token = await getAccessToken();
  if (!token.ok) return false;
  return (await apiRequest({ path: `/devices/${encodeURIComponent(id)}`, method: 'DELETE', accessToken: token.token })).ok;
}
