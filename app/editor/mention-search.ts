// What "@" offers: live notes, then tasks, then events whose title holds the
// typed text, each part newest first and at most `mentionSearchLimit` long.
// "%" and "_" match themselves (SQLite's LIKE with a backslash escape);
// matching ignores case for ASCII letters only. The open note never lists
// itself (it is left out after the limit, so its part may hold one fewer).
import type { DatabaseAdapter } from '../data/adapter';
import type { MentionTarget } from './hooks';

const mentionSearchTables: readonly { table: string; type: MentionTarget['type'] }[] = [
  { table: 'notes', type: 'note' },
  { table: 'tasks', type: 'task' },
  { table: 'events', type: 'event' },
];

const mentionSearchLimit = 6;

export function escapeLikePattern(text: string): string {
  return text.replace(/[\\%_]/g, '\\$&');
}

export async function searchMentionTargets(db: DatabaseAdapter, noteId: string, query: string): Promise<MentionTarget[]> {
  const pattern = `%${escapeLikePattern(query.trim())}%`;
  const targets: MentionTarget[] = [];
  for (const { table, type } of mentionSearchTables) {
    const rows = await db.query(
      `SELECT id, title FROM ${table} WHERE deleted_at IS NULL AND title LIKE ? ESCAPE '\\' ORDER BY updated_at DESC LIMIT ${mentionSearchLimit}`,
      [pattern],
    );
    for (const row of rows) {
      if (typeof row.id !== 'string' || typeof row.title !== 'string' || row.id === noteId) continue;
      targets.push({ type, id: row.id, label: row.title === '' ? 'Untitled' : row.title });
    }
  }
  return targets;
}
