// Removing the local copy of the user's data: at sign-out, when the service
// says this device was revoked, and before signing in as another user.
import type { DatabaseAdapter } from '../data/adapter';
import { syncedTables } from '@quillory/protocol';
import { ACCOUNT_KEY, clearAccount, readStoredAccount } from './account-state';
import { forgetDeviceId } from './device';
import { deleteRefreshTokenQuietly, forgetAccess, withRefreshLock } from './tokens';
import { webStorage } from './web-storage';

// Every synced table, then the sync machinery's own state.
export const WIPED_TABLES = [...syncedTables, 'note_updates', 'outbox', 'sync_state'] as const;
export const ONBOARDED_KEY = 'quillory.onboarded';
const REVOKED_NOTICE = 'This device was removed from your account. Its local data was deleted. Sign in to set it up again.';

export async function wipeLocalData(db: DatabaseAdapter): Promise<void> {
  await db.transaction(async (tx) => {
    for (const table of WIPED_TABLES) await tx.exec(`DELETE FROM ${table}`);
  });
  webStorage().removeItem(ONBOARDED_KEY);
}

/**
 * Signs this device out locally: the data, the device identifier, the tokens
 * and the account record go, in that order. Before the wipe the account is
 * marked signed out (keeping its user), so every window stops syncing and
 * writing for it first; if the wipe then fails, the device is left signed
 * out with the user still recorded, and signing in as someone else wipes
 * before anything else.
 */
export async function signOutLocally(db: DatabaseAdapter, notice?: string): Promise<void> {
  stopUsingAccount();
  await wipeLocalData(db);
  forgetDeviceId();
  const forgetTokens = async () => {
    forgetAccess();
    await deleteRefreshTokenQuietly();
    clearAccount(notice);
  };
  // Under the refresh lock, so no other window's renewal stores a refresh
  // token after it was deleted; without the lock in time, go on anyway.
  try {
    await withRefreshLock(forgetTokens);
  } catch {
    await forgetTokens();
  }
}

/**
 * Marks the stored account signed out, keeping its user, and forgets this
 * window's access token: every window stops syncing for that account before
 * its data is wiped, and no window keeps using its token.
 */
export function stopUsingAccount(): void {
  const stored = readStoredAccount();
  if (stored?.isSignedIn) webStorage().setItem(ACCOUNT_KEY, JSON.stringify({ userId: stored.userId, isSignedIn: false }));
  forgetAccess();
}

export function handleDeviceRevoked(db: DatabaseAdapter): Promise<void> {
  return signOutLocally(db, REVOKED_NOTICE);
}
