// A stand-in for the desktop host's bridge object, for tests in Node.
//
//   const host = createTestHost({ file, label: 'main' });
//   globalThis.__QUILLORY_HOST__ = host;   // or pass `host` where a host is taken
//
//   const host = installTestHost('main', { 'plugin:updater|check': null });
//   // the page's host, without a database; removeTestHost() takes it away
//
// Each host is one window of a "desktop": hosts made for the same database file
// (or on one `createTestDesktop`) share that file and their events, as the
// windows of one running program do. The database commands behave like the
// native bridge: one connection per window label, opened at its first database
// command (WAL, synchronous NORMAL, a 10 s busy wait), one command at a time per
// window, the bridge's argument checks and failure texts, and every answer
// delivered in a later task, as a reply over the real bridge is. SQLite's busy
// wait is done without blocking Node, so two windows in one test can contend
// for the write lock as two real windows would.
//
// The rest of the host is what the page sees of it: the keychain, the usage
// switch, the URL opener and the deep links keep their state on the desktop;
// a test scripts any other command's answer per window (`answers`: a value,
// or a function of the arguments that may throw), fails one (`intercept`),
// and delivers events from the host's side (`deliver`). A desktop without a
// database (`installTestHost`) answers and passes events on within the task,
// so that a test that fakes the timers (setImmediate among them) keeps
// control of them.
import Database from 'better-sqlite3';
import type BetterSqlite3 from 'better-sqlite3';
import type { QuilloryHost, Unlisten } from '../../platform/host';
import { runStatement, StatementFailure, type JsonValue } from './statement-runner';
import { errorText } from '../../platform/errors';

type CommandHandler = (args: Record<string, unknown> | undefined, host: TestHost) => unknown;

/** A scripted command's answer: the value itself, or a function of the arguments that may throw. */
export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface TestHost extends QuilloryHost {
  readonly desktop: TestDesktop;
  /** Every command this window sent, in order (no arguments recorded as none). */
  readonly calls: { command: string; args: Record<string, unknown> }[];
  /** The names of `calls`. */
  commands(): string[];
  /** Scripted answers, before the built-in commands. */
  readonly answers: Map<string, Answer>;
  /**
   * Seen before each command; answering `{ error }` fails the command with that
   * text, `{ ok }` answers it, undefined lets it run.
   */
  intercept?: (command: string, args: Record<string, unknown> | undefined) => { error: string } | { ok: unknown } | undefined;
  /** Delivers an event from the host to this desktop's listeners, at once. */
  deliver(event: string, payload: unknown): void;
  /** Drops this window's connection, as destroying the window does. */
  close(): void;
}

export interface TestDesktop {
  /** The database file; undefined for a desktop whose database commands all fail. */
  readonly file: string | undefined;
  host(label: string): TestHost;
  /** Secret held by the keychain commands; null when none. */
  keychain: string | null;
  /**
   * The system keyring refuses to store with this text; as the real host
   * does, the secret is then kept (here: in `keychain`) for the run.
   */
  keyringRefusal: string | undefined;
  /** The usage switch as the page last set it; undefined until then. */
  shareUsage: boolean | undefined;
  readonly openedNoteWindows: string[];
  /** Addresses given to the URL opener. */
  readonly opened: string[];
  /** The deep links the program was started with. */
  currentLinks: string[] | null;
  /** Closes every connection of every window. */
  close(): void;
}

interface TestDesktopOptions {
  file?: string;
  busyTimeoutMs?: number;
  /** Further host commands, or replacements of the built-in ones. */
  commands?: Record<string, CommandHandler>;
}

const desktopsByFile = new Map<string, TestDesktop>();

/** One window's bridge object; hosts on the same file share one desktop. */
export function createTestHost(options: { file: string; label: string; desktop?: TestDesktop }): TestHost {
  let desktop = options.desktop ?? desktopsByFile.get(options.file);
  if (!desktop) {
    desktop = createTestDesktop({ file: options.file });
  }
  return desktop.host(options.label);
}

/**
 * A window of a desktop without a database, installed as the page's host;
 * `answers` script its further commands.
 */
export function installTestHost(label = 'main', answers: Record<string, Answer> = {}): TestHost {
  const host = createTestDesktop({}).host(label);
  for (const [command, answer] of Object.entries(answers)) host.answers.set(command, answer);
  globalThis.__QUILLORY_HOST__ = host;
  return host;
}

/** Takes the installed host away from the page. */
export function removeTestHost(): void {
  globalThis.__QUILLORY_HOST__ = undefined;
}

/** Closes every desktop made by `createTestHost` without an explicit desktop. */
export function closeTestHosts(): void {
  for (const desktop of [...desktopsByFile.values()]) desktop.close();
}

const nextTask = (): Promise<void> => new Promise((resolve) => setImmediate(resolve));
const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

export function createTestDesktop(options: TestDesktopOptions): TestDesktop {
  const busyTimeoutMs = options.busyTimeoutMs ?? 10000;
  const connections = new Map<string, { db: BetterSqlite3.Database; chain: Promise<unknown> }>();
  const listeners = new Map<string, Set<{ label: string; handler: (payload: unknown) => void }>>();
  const hosts = new Map<string, TestHost>();
  // Replies and events over the bridge arrive in a later task.
  const hop = options.file === undefined ? () => Promise.resolve() : nextTask;
  const pass = options.file === undefined ? queueMicrotask : (work: () => void) => void setImmediate(work);

  function connection(label: string): { db: BetterSqlite3.Database; chain: Promise<unknown> } {
    let entry = connections.get(label);
    if (!entry) {
      if (options.file === undefined) throw new StatementFailure('this test desktop has no database');
      const db = new Database(options.file, { timeout: 0 });
      db.pragma("journal_mode='WAL'");
      db.pragma("synchronous='NORMAL'");
      db.pragma('foreign_keys=ON');
      entry = { db, chain: Promise.resolve() };
      connections.set(label, entry);
    }
    return entry;
  }

  /** Runs on the window's connection, one command at a time, waiting out a busy database. */
  function onConnection<T>(label: string, work: (db: BetterSqlite3.Database) => T): Promise<T> {
    const entry = connection(label);
    const run = async (): Promise<T> => {
      const deadline = Date.now() + busyTimeoutMs;
      for (;;) {
        try {
          return work(entry.db);
        } catch (error) {
          if (!(error instanceof StatementFailure) || !error.busy || Date.now() >= deadline) throw error;
          await sleep(5);
        }
      }
    };
    const result = entry.chain.then(run, run);
    entry.chain = result.catch(() => undefined);
    return result;
  }

  const builtIn: Record<string, CommandHandler> = {
    db_query: (args, host) => {
      const { sql, params } = statementArgs('db_query', args);
      return onConnection(host.label, (db) => runStatement(db, sql, params));
    },
    db_exec: async (args, host) => {
      const { sql, params } = statementArgs('db_exec', args);
      await onConnection(host.label, (db) => runStatement(db, sql, params));
      return null;
    },
    db_transaction: (args, host) => {
      const statements = transactionArgs(args);
      return onConnection(host.label, (db) => runTransactionCommand(db, statements));
    },
    keychain_get: () => desktop.keychain,
    keychain_set: (args) => {
      const secret = args?.secret;
      if (typeof secret !== 'string') throw new StatementFailure(argumentError('keychain_set', 'secret', args));
      desktop.keychain = secret;
      if (desktop.keyringRefusal !== undefined) throw new StatementFailure(desktop.keyringRefusal);
      return null;
    },
    keychain_delete: () => {
      desktop.keychain = null;
      return null;
    },
    set_share_usage: (args) => {
      const isSharing = args?.isSharing;
      if (typeof isSharing !== 'boolean') throw new StatementFailure(argumentError('set_share_usage', 'isSharing', args));
      desktop.shareUsage = isSharing;
      return null;
    },
    open_note_window: (args) => {
      const noteId = args?.noteId;
      if (typeof noteId !== 'string' || !/^[A-Za-z0-9-]{1,64}$/.test(noteId)) throw new StatementFailure('invalid note id');
      desktop.openedNoteWindows.push(noteId);
      return null;
    },
    'plugin:opener|open_url': (args) => {
      desktop.opened.push(String(args?.url));
      return null;
    },
    'plugin:deep-link|get_current': () => desktop.currentLinks,
  };
  const commands: Record<string, CommandHandler> = { ...builtIn, ...options.commands };

  function makeHost(label: string): TestHost {
    const calls: TestHost['calls'] = [];
    const host: TestHost = {
      label,
      desktop,
      calls,
      commands: () => calls.map((call) => call.command),
      answers: new Map(),
      async invoke(command, args) {
        calls.push({ command, args: args ?? {} });
        // Arguments cross the bridge as JSON text.
        const sent = args === undefined ? undefined : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
        await hop();
        const intercepted = host.intercept?.(command, sent);
        let outcome: { ok: unknown } | { error: string };
        if (intercepted) {
          outcome = intercepted;
        } else {
          const scripted = host.answers.has(command);
          const answer = host.answers.get(command);
          const handler: CommandHandler | undefined = scripted
            ? () => (typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(sent ?? {}) : answer)
            : commands[command];
          try {
            if (!handler) throw new StatementFailure(`command ${command} not found`);
            outcome = { ok: await handler(sent, host) };
          } catch (error) {
            outcome = { error: errorText(error) };
          }
        }
        await hop();
        if ('error' in outcome) throw new Error(outcome.error);
        return outcome.ok === undefined ? null : JSON.parse(JSON.stringify(outcome.ok));
      },
      async listen(event, handler): Promise<Unlisten> {
        const entry = { label, handler };
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(entry);
        await hop();
        return () => {
          listeners.get(event)?.delete(entry);
        };
      },
      async emit(event, payload) {
        const text = payload === undefined ? 'null' : JSON.stringify(payload);
        await hop();
        for (const entry of [...(listeners.get(event) ?? [])]) {
          pass(() => entry.handler(JSON.parse(text)));
        }
      },
      deliver(event, payload) {
        for (const entry of [...(listeners.get(event) ?? [])]) entry.handler(payload);
      },
      close() {
        const entry = connections.get(label);
        if (entry) {
          connections.delete(label);
          void entry.chain.then(() => entry.db.close());
        }
        for (const set of listeners.values()) {
          for (const e of [...set]) if (e.label === label) set.delete(e);
        }
        hosts.delete(label);
      },
    };
    return host;
  }

  const desktop: TestDesktop = {
    file: options.file,
    keychain: null,
    keyringRefusal: undefined,
    shareUsage: undefined,
    openedNoteWindows: [],
    opened: [],
    currentLinks: null,
    host(label) {
      let host = hosts.get(label);
      if (!host) hosts.set(label, (host = makeHost(label)));
      return host;
    },
    close() {
      for (const host of [...hosts.values()]) host.close();
      for (const [label, entry] of connections) {
        connections.delete(label);
        entry.db.close();
      }
      if (options.file !== undefined && desktopsByFile.get(options.file) === desktop) desktopsByFile.delete(options.file);
    },
  };
  if (options.file !== undefined && !desktopsByFile.has(options.file)) desktopsByFile.set(options.file, desktop);
  return desktop;
}

// ------------------------------------------------------------- argument checks

/** How the bridge names a JSON value in its argument errors. */
function describeJsonValue(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number') {
    const token = JSON.stringify(value);
    if (/^-?\d+$/.test(token)) {
      const n = BigInt(token);
      if (n >= -(2n ** 63n) && n <= 2n ** 64n - 1n) return `integer \`${token}\``;
    }
    return `floating point \`${String(value)}\``;
  }
  if (typeof value === 'string') return `string "${value.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
  if (Array.isArray(value)) return 'sequence';
  return 'map';
}

function argumentError(command: string, key: string, args: Record<string, unknown> | undefined, expected?: string): string {
  const detail =
    args === undefined || args === null || typeof args !== 'object' || Array.isArray(args) || !(key in args)
      ? `command ${command} missing required key ${key}`
      : `invalid type: ${describeJsonValue(args[key])}, expected ${expected ?? 'a value'}`;
  return `invalid args \`${key}\` for command \`${command}\`: ${detail}`;
}

function statementArgs(command: string, args: Record<string, unknown> | undefined): { sql: string; params: JsonValue[] } {
  const isObject = typeof args === 'object' && args !== null && !Array.isArray(args);
  if (!isObject || !('sql' in args) || typeof args.sql !== 'string') {
    throw new StatementFailure(argumentError(command, 'sql', isObject ? args : undefined, 'a string'));
  }
  if (!('params' in args) || !Array.isArray(args.params)) {
    throw new StatementFailure(argumentError(command, 'params', args, 'a sequence'));
  }
  return { sql: args.sql, params: args.params as JsonValue[] };
}

interface TransactionStatement {
  sql: string;
  params: JsonValue[];
}

function transactionArgs(args: Record<string, unknown> | undefined): TransactionStatement[] {
  const fail = (detail: string): StatementFailure =>
    new StatementFailure(`invalid args \`statements\` for command \`db_transaction\`: ${detail}`);
  const isObject = typeof args === 'object' && args !== null && !Array.isArray(args);
  if (!isObject || !('statements' in args)) throw fail('command db_transaction missing required key statements');
  const list = args.statements;
  if (!Array.isArray(list)) throw fail(`invalid type: ${describeJsonValue(list)}, expected a sequence`);
  return list.map((element: unknown): TransactionStatement => {
    if (Array.isArray(element)) {
      if (element.length === 0) throw fail('invalid length 0, expected struct Statement with 2 elements');
      if (typeof element[0] !== 'string') throw fail(`invalid type: ${describeJsonValue(element[0])}, expected a string`);
      if (element.length > 1 && !Array.isArray(element[1])) {
        throw fail(`invalid type: ${describeJsonValue(element[1])}, expected a sequence`);
      }
      if (element.length > 2) throw fail(`invalid length ${element.length}, expected fewer elements in array`);
      return { sql: element[0], params: (element[1] as JsonValue[] | undefined) ?? [] };
    }
    if (typeof element !== 'object' || element === null) {
      throw fail(`invalid type: ${describeJsonValue(element)}, expected struct Statement`);
    }
    const members = element as Record<string, unknown>;
    // Members are examined in byte order of their names: params before sql.
    if ('params' in members && !Array.isArray(members.params)) {
      throw fail(`invalid type: ${describeJsonValue(members.params)}, expected a sequence`);
    }
    if ('sql' in members && typeof members.sql !== 'string') {
      throw fail(`invalid type: ${describeJsonValue(members.sql)}, expected a string`);
    }
    if (!('sql' in members)) throw fail('missing field `sql`');
    return { sql: members.sql as string, params: (members.params as JsonValue[] | undefined) ?? [] };
  });
}

const transactionControl = /^(BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE)\b/i;

/** The first word of a statement, after white space and comments. */
function leadingKeyword(sql: string): string {
  const rest = sql.replace(/^(\s+|--[^\n]*(\n|$)|\/\*[\s\S]*?(\*\/|$))*/, '');
  return transactionControl.exec(rest)?.[1]?.toUpperCase() ?? '';
}

function runTransactionCommand(db: BetterSqlite3.Database, statements: TransactionStatement[]): null {
  // A statement that ends or nests the transaction would break its all-or-nothing promise.
  statements.forEach((statement, index) => {
    const keyword = leadingKeyword(statement.sql);
    if (keyword) {
      throw new StatementFailure(`transaction control is not allowed inside db_transaction: statements[${index}] begins with ${keyword}`);
    }
  });
  runStatement(db, 'BEGIN IMMEDIATE', []);
  for (const statement of statements) {
    try {
      runStatement(db, statement.sql, statement.params);
    } catch (error) {
      try {
        db.exec('ROLLBACK');
      } catch {
        // The bridge ignores the outcome of this rollback.
      }
      throw error;
    }
  }
  try {
    runStatement(db, 'COMMIT', []);
  } catch (error) {
    // A failed COMMIT would keep the write lock; give it up.
    if (db.inTransaction) db.exec('ROLLBACK');
    throw error;
  }
  return null;
}
