import { describe, expect, it } from 'vitest';
import { isStorageLockFailure } from './storage-lock';

describe('isStorageLockFailure', () => {
  it.each([
    [new DOMException('Access Handles cannot be created', 'NoModificationAllowedError'), true],
    [new DOMException('busy', 'InvalidStateError'), true],
    [new Error("Failed to execute 'createSyncAccessHandle' on 'FileSystemFileHandle'"), true],
    // The pool took the other handles but not the database file's.
    [new Error('SQLITE_CANTOPEN: sqlite3 result code 14: unable to open database file'), true],
    [new Error('out of memory'), false],
    [new Error('SQLITE_CORRUPT: database disk image is malformed'), false],
    ['SQLITE_CANTOPEN', false],
    [null, false],
  ])('%s → %s', (failure, expected) => {
    expect(isStorageLockFailure(failure)).toBe(expected);
  });
});
