// Access and refresh tokens.
//
// Every authenticated call carries a short-lived access token. It is kept in
// memory and, in the desktop program, also in web storage
// ("quillory.desktopAccess") for the other windows. It is used while it has
// more than a minute left. Renewal uses the refresh credential: on the desktop
// a refresh token in the credential vault (the service replaces it at every
// renewal), in a browser the service's HttpOnly session cookie.
//
// Invariants:
// - one renewal at a time per window (callers share the pending one), and on
//   the desktop one at a time across windows under the Web Lock
//   "quillory-refresh"; a window that gets the lock after another renewed
//   takes the stored token instead of asking the service again;
// - a cached access token belongs to one user: a token cached for another
//   user than the stored account's (after a sign-out or an account switch in
//   any window) is never handed out;
// - a renewal that finishes after this window forgot its access (sign-out)
//   stores nothing: no access token, no refresh token;
// - waiting for the lock and every request are bounded in time.
import { findHost, invoke } from '../platform/host';
import { isDesktopShell } from '../platform/shell';
import { accountStore, markSignedOut, readStoredAccount } from './account-state';
import { apiRequest, parseAccessGrant, readField, timeouts, timeoutSignal, type AccessGrant, type ApiRequest, type ApiResult } from './client';
import { SERVICE_ORIGIN } from './settings';
import { webStorage } from './web-storage';

export const DESKTOP_ACCESS_KEY = 'quillory.desktopAccess';
export const REFRESH_LOCK = 'quillory-refresh';
export const FRESHNESS_MARGIN_MS = 60_000;
export const SESSION_ENDED_NOTICE = 'Your session ended. Sign in again.';

export interface CachedAccess {
  token: string;
  expiresAt: number;
  /** The user the token was issued to. */
  userId?: string;
}

export type TokenResult = { ok: true; token: string } | { ok: false; reason: 'ended' | 'offline' | 'failed' };

let memory: CachedAccess | undefined;
let inFlight: Promise<TokenResult> | undefined;
/** Bumped by forgetAccess: a renewal begun before it must not store what it gets. */
let generation = 0;

function isFresh(access: CachedAccess | undefined, now = Date.now()): access is CachedAccess {
  return access !== undefined && access.expiresAt - now > FRESHNESS_MARGIN_MS;
}

/** Fresh, and issued to the account that is signed in now. */
function isUsable(access: CachedAccess | undefined): access is CachedAccess {
  if (!isFresh(access)) return false;
  const account = readStoredAccount();
  if (account === undefined || !account.isSignedIn) return false;
  return access.userId === undefined || access.userId === account.userId;
}

function readStoredAccess(): CachedAccess | undefined {
  const text = webStorage().getItem(DESKTOP_ACCESS_KEY);
  if (text === null) return undefined;
  try {
    const value = JSON.parse(text) as unknown;
    const token = readField(value, 'token');
    const expiresAt = readField(value, 'expiresAt');
    const userId = readField(value, 'userId');
    if (typeof token !== 'string' || typeof expiresAt !== 'number') return undefined;
    return { token, expiresAt, ...(typeof userId === 'string' ? { userId } : {}) };
  } catch {
    return undefined;
  }
}

export function cacheAccess(grant: AccessGrant): void {
  memory = { token: grant.accessToken, expiresAt: grant.accessExpiresAt, userId: grant.userId };
  if (isDesktopShell()) webStorage().setItem(DESKTOP_ACCESS_KEY, JSON.stringify(memory));
}

export function forgetAccess(): void {
  generation += 1;
  memory = undefined;
  inFlight = undefined;
  webStorage().removeItem(DESKTOP_ACCESS_KEY);
}

/**
 * The service refused `token` as expired (it closed the sync socket): it is
 * not used again, here or in another window, even where this device's clock
 * says it still has time left.
 */
export function expireAccess(token: string): void {
  if (memory?.token === token) memory = undefined;
  if (readStoredAccess()?.token === token) webStorage().removeItem(DESKTOP_ACCESS_KEY);
}

// When the account changes under this window (another window signed out or
// in as someone else), the memory token goes with it.
accountStore.subscribe(() => {
  if (memory && !isUsable(memory)) memory = undefined;
});

export async function loadRefreshToken(): Promise<string | undefined> {
  const value = await invoke<string | null>('keychain_get');
  return typeof value === 'string' ? value : undefined;
}

export async function saveRefreshToken(secret: string): Promise<void> {
  await invoke('keychain_set', { secret });
}

export async function deleteRefreshToken(): Promise<void> {
  await invoke('keychain_delete');
}

export async function storeRotatedRefreshToken(body: unknown): Promise<boolean> {
  const token = readField(body, 'refreshToken');
  if (typeof token !== 'string') return false;
  try {
    await saveRefreshToken(token);
    return true;
  } catch {
    return false;
  }
}

export async function deleteRefreshTokenQuietly(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await deleteRefreshToken();
  } catch {
    // The entry may be left behind; the next sign-in replaces it.
  }
}

/** Runs `body` holding the cross-window refresh lock; without Web Locks (or a host) it just runs. */
export async function withRefreshLock<T>(body: () => Promise<T>, waitMs = timeouts.lockWaitMs): Promise<T> {
  const locks = (globalThis.navigator as Navigator | undefined)?.locks;
  if (!locks || !findHost()) return body();
  return locks.request(REFRESH_LOCK, { mode: 'exclusive', signal: timeoutSignal(waitMs) }, body);
}

export async function getAccessToken(): Promise<TokenResult> {
  if (isUsable(memory)) return { ok: true, token: memory.token };
  if (isDesktopShell()) {
    const stored = readStoredAccess();
    if (isUsable(stored)) {
      memory = stored;
      return { ok: true, token: stored.token };
    }
  }
  if (inFlight) return inFlight;
  const started = generation;
  const renewal = (isDesktopShell() ? renewOnDesktop(started) : postRefresh({}, started)).finally(() => {
    if (inFlight === renewal) inFlight = undefined;
  });
  inFlight = renewal;
  return renewal;
}

async function renewOnDesktop(started: number): Promise<TokenResult> {
  try {
    return await withRefreshLock(async () => {
      const stored = readStoredAccess();
      if (isUsable(stored)) {
        if (started === generation) memory = stored;
        return { ok: true, token: stored.token } as TokenResult;
      }
      let refreshToken: string | undefined;
      try {
        refreshToken = await loadRefreshToken();
      } catch {
        return { ok: false, reason: 'failed' } as TokenResult;
      }
      if (refreshToken === undefined) {
        if (started === generation && accountStore.get().isSignedIn) markSignedOut(SESSION_ENDED_NOTICE);
        return { ok: false, reason: 'ended' } as TokenResult;
      }
      return postRefresh({ refreshToken }, started);
    });
  } catch {
    // The lock could not be had in time.
    return { ok: false, reason: 'failed' };
  }
}

async function postRefresh(body: Record<string, unknown>, started: number): Promise<TokenResult> {
  const result = await apiRequest({ path: '/auth/refresh', method: 'POST', body });
  // Signed out (or switched) while the request was out: keep nothing of it.
  if (started !== generation) return { ok: false, reason: 'failed' };
  if (!result.ok) {
    if (result.failure === 'unauthorized') {
      markSignedOut(SESSION_ENDED_NOTICE);
      return { ok: false, reason: 'ended' };
    }
    return { ok: false, reason: result.failure === 'offline' ? 'offline' : 'failed' };
  }
  const grant = parseAccessGrant(result.body);
  if (!grant) return { ok: false, reason: 'failed' };
  const account = readStoredAccount();
  if (account !== undefined && account.userId !== grant.userId) return { ok: false, reason: 'failed' };
  cacheAccess(grant);
  if (isDesktopShell() && !(await storeRotatedRefreshToken(result.body))) return { ok: false, reason: 'failed' };
  return { ok: true, token: grant.accessToken };
}

export async function authedRequest(request: Omit<ApiRequest, 'accessToken'>): Promise<ApiResult> {
  const token = await getAccessToken();
  if (!token.ok) return { ok: false, failure: token.reason === 'offline' ? 'offline' : 'failed' };
  return apiRequest({ ...request, accessToken: token.token });
}

export const DOWNLOAD_TIMEOUT_MS = 120_000;

export async function authedDownload(path: string): Promise<ArrayBuffer | undefined> {
  const token = await getAccessToken();
  if (!token.ok) return undefined;
  try {
    const response = await fetch(SERVICE_ORIGIN + path, {
      method: 'GET',
      headers: { authorization: `Bearer ${token.token}` },
      credentials: 'include',
      signal: timeoutSignal(DOWNLOAD_TIMEOUT_MS),
    });
    if (response.status < 200 || response.status > 299) return undefined;
    return await response.arrayBuffer();
  } catch {
    return undefined;
  }
}

/** For tests: forgets this window's memory state as a page reload does. */
export function resetTokensForTests(): void {
  memory = undefined;
  inFlight = undefined;
}
