// A fresh database file in a private temporary folder, removed by `cleanup`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeTestHosts } from './test-host';

export function tempDatabaseFile(): { file: string; cleanup: () => void } {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-db-'));
  return {
    file: join(dir, 'quillory.sqlite3'),
    cleanup: () => {
      closeTestHosts();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
