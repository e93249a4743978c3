// A migrated database adapter over a temporary file, through the test bridge
// and the real desktop adapter.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createTestDesktop } from '../../data/testing/test-host';
import { openDesktopDatabase } from '../../data/desktop-adapter';
import { runMigrations } from '../../data/schema';
import type { DatabaseAdapter } from '../../data/adapter';

export async function openTestDatabase(): Promise<DatabaseAdapter & { close(): void }> {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-sync-db-'));
  const desktop = createTestDesktop({ file: path.join(dir, 'quillory.sqlite3') });
  const db = await openDesktopDatabase(desktop.host('main'));
  await runMigrations(db);
  return Object.assign(db, {
    close: () => {
      desktop.close();
      rmSync(dir, { recursive: true, force: true });
    },
  });
}
