// The account record in web storage ("quillory.account"): who this
// installation is signed in as, shared by every window. Only the record and
// its reading live here, with nothing but the storage imported, so that the
// first script of a page can tell signed in from signed out before the rest
// of the interface has loaded.
import { webStorage } from './web-storage';

export const ACCOUNT_KEY = 'quillory.account';

export interface StoredAccount {
  userId: string;
  isSignedIn: boolean;
}

/** The stored record, or undefined when there is none or it is not a valid record. */
export function readStoredAccount(storage: Storage = webStorage()): StoredAccount | undefined {
  const text = storage.getItem(ACCOUNT_KEY);
  if (text === null) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const { userId, isSignedIn } = value as Record<string, unknown>;
  if (typeof userId !== 'string' || typeof isSignedIn !== 'boolean') return undefined;
  return { userId, isSignedIn };
}
