// The local database schema and its migrations.
//
// `PRAGMA user_version` counts the migrations applied: 0 for a new file, 1
// after migration 0, 2 after migration 1. Every window runs `runMigrations` on
// its freshly opened adapter before anything reads the database. A file that
// is current (every start but the first after an update) is seen so with one
// read and no write lock: the version never goes down, so a read that finds it
// current needs no lock. Otherwise the run is one write transaction that reads
// the version again, so a second window that starts meanwhile waits for the
// lock and then finds the version current. The statements name no written
// table, so a migration run notifies nobody.
//
// A file whose version is above the latest one known here was written by a
// newer build. Its tables may mean things this build cannot keep, so it is
// refused (`NewerDatabaseError`) and left exactly as it is.
import type { DatabaseAdapter, DbRow } from './adapter';

export const migrations: readonly (readonly string[])[] = [
  [
    `CREATE TABLE \`areas\` (
	\`id\` text PRIMARY KEY NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL,
	\`updated_at\` integer DEFAULT 0 NOT NULL,
	\`deleted_at\` integer,
	\`source\` text DEFAULT 'local' NOT NULL,
	\`external_id\` text,
	\`clock\` text DEFAULT '{}' NOT NULL,
	\`name\` text DEFAULT '' NOT NULL,
	\`color\` text DEFAULT 'gray' NOT NULL,
	\`sort_key\` text DEFAULT '' NOT NULL
);`,
    `CREATE TABLE \`events\` (
	\`id\` text PRIMARY KEY NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL,
	\`updated_at\` integer DEFAULT 0 NOT NULL,
	\`deleted_at\` integer,
	\`source\` text DEFAULT 'local' NOT NULL,
	\`external_id\` text,
	\`clock\` text DEFAULT '{}' NOT NULL,
	\`area_id\` text,
	\`title\` text DEFAULT '' NOT NULL,
	\`location\` text,
	\`all_day\` integer DEFAULT 0 NOT NULL,
	\`start_at\` integer,
	\`end_at\` integer,
	\`start_date\` text,
	\`end_date\` text,
	\`tz\` text,
	\`rrule\` text,
	\`status\` text DEFAULT 'confirmed' NOT NULL,
	\`reminders\` text DEFAULT '[]' NOT NULL,
	\`series_id\` text,
	\`recurrence_id\` text,
	\`split_from_id\` text
);`,
    `CREATE INDEX \`events_start_at\` ON \`events\` (\`start_at\`);`,
    `CREATE INDEX \`events_start_date\` ON \`events\` (\`start_date\`);`,
    `CREATE INDEX \`events_series_id\` ON \`events\` (\`series_id\`);`,
    `CREATE TABLE \`links\` (
	\`id\` text PRIMARY KEY NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL,
	\`updated_at\` integer DEFAULT 0 NOT NULL,
	\`deleted_at\` integer,
	\`source\` text DEFAULT 'local' NOT NULL,
	\`external_id\` text,
	\`clock\` text DEFAULT '{}' NOT NULL,
	\`area_id\` text,
	\`from_type\` text DEFAULT 'note' NOT NULL,
	\`from_id\` text DEFAULT '' NOT NULL,
	\`to_type\` text DEFAULT 'note' NOT NULL,
	\`to_id\` text DEFAULT '' NOT NULL,
	\`kind\` text DEFAULT 'attached' NOT NULL,
	\`recurrence_id\` text
);`,
    `CREATE INDEX \`links_from\` ON \`links\` (\`from_type\`,\`from_id\`);`,
    `CREATE INDEX \`links_to\` ON \`links\` (\`to_type\`,\`to_id\`);`,
    `CREATE TABLE \`notes\` (
	\`id\` text PRIMARY KEY NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL,
	\`updated_at\` integer DEFAULT 0 NOT NULL,
	\`deleted_at\` integer,
	\`source\` text DEFAULT 'local' NOT NULL,
	\`external_id\` text,
	\`clock\` text DEFAULT '{}' NOT NULL,
	\`area_id\` text,
	\`title\` text DEFAULT '' NOT NULL,
	\`pinned\` integer DEFAULT 0 NOT NULL,
	\`body_text\` text DEFAULT '' NOT NULL
);`,
    `CREATE INDEX \`notes_updated_at\` ON \`notes\` (\`updated_at\`);`,
    `CREATE TABLE \`outbox\` (
	\`position\` integer PRIMARY KEY AUTOINCREMENT NOT NULL,
	\`id\` text NOT NULL,
	\`batch_id\` text NOT NULL,
	\`change\` text NOT NULL
);`,
    `CREATE UNIQUE INDEX \`outbox_id_unique\` ON \`outbox\` (\`id\`);`,
    `CREATE TABLE \`sync_state\` (
	\`key\` text PRIMARY KEY NOT NULL,
	\`value\` text NOT NULL
);`,
    `CREATE TABLE \`tasks\` (
	\`id\` text PRIMARY KEY NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL,
	\`updated_at\` integer DEFAULT 0 NOT NULL,
	\`deleted_at\` integer,
	\`source\` text DEFAULT 'local' NOT NULL,
	\`external_id\` text,
	\`clock\` text DEFAULT '{}' NOT NULL,
	\`area_id\` text,
	\`title\` text DEFAULT '' NOT NULL,
	\`done_at\` integer,
	\`due_date\` text,
	\`due_at\` integer,
	\`due_tz\` text,
	\`sched_start_at\` integer,
	\`sched_end_at\` integer,
	\`sched_tz\` text,
	\`rrule\` text,
	\`repeat_from\` text DEFAULT 'due' NOT NULL,
	\`series_id\` text,
	\`sort_key\` text DEFAULT '' NOT NULL,
	\`reminders\` text DEFAULT '[]' NOT NULL
);`,
    `CREATE INDEX \`tasks_due_date\` ON \`tasks\` (\`due_date\`);`,
    `CREATE INDEX \`tasks_sched_start_at\` ON \`tasks\` (\`sched_start_at\`);`,
    `CREATE INDEX \`tasks_area_done\` ON \`tasks\` (\`area_id\`,\`done_at\`);`,
  ],
  [
    `CREATE TABLE \`note_updates\` (
	\`seq\` integer PRIMARY KEY AUTOINCREMENT NOT NULL,
	\`note_id\` text NOT NULL,
	\`data\` blob NOT NULL,
	\`created_at\` integer DEFAULT 0 NOT NULL
);`,
    `CREATE INDEX \`note_updates_note_id\` ON \`note_updates\` (\`note_id\`,\`seq\`);`,
  ],
  [
    // The Tasks page counts the open (or completed) tasks of each area and
    // reads its rows area by area: with this index both read only the tasks
    // they list, not every task ever kept.
    `CREATE INDEX \`tasks_state_area\` ON \`tasks\` (\`deleted_at\`,\`done_at\`,\`area_id\`);`,
  ],
  [
    // The calendar finds the tasks due at a time among its dates through this
    // index, as it finds those due on a date or scheduled through theirs. The
    // statement is harmless on a file that has it already.
    `CREATE INDEX IF NOT EXISTS \`tasks_due_at\` ON \`tasks\` (\`due_at\`);`,
  ],
];

export const latestSchemaVersion = migrations.length;

export class NewerDatabaseError extends Error {
  override readonly name = 'NewerDatabaseError';
  constructor(readonly version: number) {
    super(
      `This database was written by a newer version of Quillory (schema version ${version}; ` +
        `this version knows up to ${latestSchemaVersion}). Update Quillory to open it; the database was not changed.`,
    );
  }
}

/** The `user_version` of the first row of "PRAGMA user_version", else 0. */
function readUserVersion(rows: readonly DbRow[]): number {
  const version = rows[0]?.user_version;
  return typeof version === 'number' ? version : 0;
}

/** Brings the database to the latest version in one transaction; a current one is only read. */
export async function runMigrations(db: DatabaseAdapter): Promise<void> {
  const found = readUserVersion(await db.query('PRAGMA user_version'));
  if (found > latestSchemaVersion) throw new NewerDatabaseError(found);
  if (found === latestSchemaVersion) return;
  await db.transaction(async (tx) => {
    const current = readUserVersion(await tx.query('PRAGMA user_version'));
    if (current > latestSchemaVersion) throw new NewerDatabaseError(current);
    for (let i = current; i < migrations.length; i++) {
      for (const statement of migrations[i]!) await tx.exec(statement);
      await tx.exec(`PRAGMA user_version = ${i + 1}`);
    }
  });
}
