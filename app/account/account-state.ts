// Whether this installation is signed in and as whom, known at once in every
// window: the record lives in web storage under "quillory.account", each
// window mirrors it in its own store and follows other windows through the
// "storage" event and whenever it gains focus. The notice for the sign-in page
// is this window's alone.
import { createStore, useStore } from '../platform/store';
import { ACCOUNT_KEY, readStoredAccount, type StoredAccount } from './stored-account';
import { webStorage } from './web-storage';

export { ACCOUNT_KEY, readStoredAccount };

interface AccountState {
  isSignedIn: boolean;
  userId?: string;
  notice?: string;
}

function stateFrom(record: StoredAccount | undefined, notice?: string): AccountState {
  return {
    isSignedIn: record?.isSignedIn === true,
    ...(record ? { userId: record.userId } : {}),
    ...(notice !== undefined ? { notice } : {}),
  };
}

export const accountStore = createStore<AccountState>(stateFrom(readStoredAccount()));

function writeAccount(record: StoredAccount | undefined, notice?: string): void {
  const storage = webStorage();
  if (record) storage.setItem(ACCOUNT_KEY, JSON.stringify(record));
  else storage.removeItem(ACCOUNT_KEY);
  // The whole state is replaced, so a field left out is really gone.
  const next = stateFrom(record, notice);
  accountStore.set({ isSignedIn: next.isSignedIn, userId: next.userId, notice: next.notice });
}

export function getAccount(): AccountState {
  return accountStore.get();
}

export function markSignedIn(userId: string): void {
  writeAccount({ userId, isSignedIn: true });
}

export function markSignedOut(notice: string): void {
  const userId = accountStore.get().userId;
  writeAccount(userId !== undefined ? { userId, isSignedIn: false } : undefined, notice);
}

export function clearAccount(notice?: string): void {
  writeAccount(undefined, notice);
}

export function clearNotice(): void {
  accountStore.set({ notice: undefined });
}

/** Re-reads the stored account; this window's notice stays. */
function reloadAccount(): void {
  const next = stateFrom(readStoredAccount());
  const current = accountStore.get();
  if (current.isSignedIn === next.isSignedIn && current.userId === next.userId) return;
  accountStore.set({ isSignedIn: next.isSignedIn, userId: next.userId });
}

let following = false;

/** Makes this window follow the account changes of the others. Installed once. */
export function followAccountChanges(target: Pick<Window, 'addEventListener'> = window): void {
  if (following) return;
  following = true;
  target.addEventListener('storage', (event) => {
    const key = (event as StorageEvent).key;
    if (key === ACCOUNT_KEY || key === null) reloadAccount();
  });
  target.addEventListener('focus', () => reloadAccount());
}

const selectSignedIn = (s: AccountState) => s.isSignedIn;
const selectUserId = (s: AccountState) => s.userId;
const selectNotice = (s: AccountState) => s.notice;

export function useAccount(): { isSignedIn: boolean; userId?: string; notice?: string } {
  const isSignedIn = useStore(accountStore, selectSignedIn);
  const userId = useStore(accountStore, selectUserId);
  const notice = useStore(accountStore, selectNotice);
  return { isSignedIn: isSignedIn && userId !== undefined, userId, notice };
}

/**
 * Whether work begun for `userId` may still touch this device's data: the
 * stored account must still be that user, signed in. Checked against web
 * storage, not this window's copy, so a window that has not yet heard of a
 * sign-out or an account switch elsewhere already gets false.
 */
export function isCurrentAccount(userId: string): boolean {
  const stored = readStoredAccount();
  return stored !== undefined && stored.isSignedIn && stored.userId === userId;
}
