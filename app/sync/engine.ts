// The sync engine: one window's conversation with the service.
//
// Connect, say hello with the last applied sequence number, apply the
// service's messages through the handlers in apply.ts, push the outbox one page
// at a time (one push in flight), carry the open note documents on the same
// socket, and reconnect with exponential back-off. Every socket callback and
// every push runs as one step of a serial chain, so they never overlap; a
// failing step closes the connection and schedules a reconnect.
//
// Back-off: 1 s, 2 s, 4 s, ... up to 30 s. The delay starts again at 1 s only
// once the connection made progress (a message applied other than a bare
// welcome, or a welcome that found the device caught up), so a message that
// fails the same way at every connection cannot make the engine reconnect once
// a second for ever.
import type { DatabaseAdapter, TransactionHandle } from '../data/adapter';
import {
  InvalidDeviceIdError,
  isValidDeviceId,
  parseServerMessage,
  type ServerMessage,
  type SyncChange,
  type UnreadableElement,
} from '@quillory/protocol';
import { reportBackgroundError } from '../platform/errors';
import { applyAck, applyChangesMessage, applyPurge, applyReject, applyWelcome, markAfter } from './apply';
import { writeLocal, type RowWrite } from './local-write';
import type { NoteDocuments, NoteHandle } from './notes';
import { nextOutboxPage, readLastSeqAndMark, readSyncState } from './outbox';
import { whenSettled } from './settle';

export type SyncEngineStatus = 'offline' | 'connecting' | 'syncing' | 'idle' | 'error';

export interface TransportCallbacks {
  onOpen(): void;
  onMessage(value: unknown): void;
  onBinary(bytes: Uint8Array): void;
  onClose(): void;
}

export interface TransportConnection {
  send(value: unknown): void;
  sendBinary(bytes: Uint8Array): void;
  close(): void;
}

export interface SyncTransport {
  open(callbacks: TransportCallbacks): TransportConnection;
}

export interface SyncTimers {
  after(ms: number, callback: () => void): () => void;
}

export interface SyncEngineOptions {
  db: DatabaseAdapter;
  transport: SyncTransport;
  timers: SyncTimers;
  deviceId: string;
  actor: string;
  schemaVersion: number;
  now: () => number;
  newId: () => string;
  onRevoked: () => void;
  /**
   * Whether the account this engine serves still owns the device's data. Another
   * window may sign out or switch accounts at any moment; it records that before
   * it wipes anything, so an engine that checks inside its own transaction either
   * writes before the wipe or not at all.
   */
  ownsData?: () => boolean;
  yieldTurn?: () => Promise<void>;
  onNoteError?: (error: unknown) => void;
  /**
   * Told of every service message that held changes (or cells) that did not
   * read. The message is applied without them and its sequence number still
   * counts, so they will not come again: this is the only trace of them.
   * Default: a console warning with what could be read of them, and the
   * window's problem report.
   */
  onUnreadable?: (error: UnreadableChangesError) => void;
  /**
   * Whether the device has a network. When it has, a connection that closes
   * or never opens means the service is failing (stopped, refusing, or
   * unreachable on the way): the status is then "error" rather than
   * "offline", which is kept for a real loss of network. Without it every
   * closed connection counts as "offline".
   */
  isOnline?: () => boolean;
}

export interface SyncEngine {
  start(): Promise<void>;
  stop(): Promise<void>;
  write(writes: readonly RowWrite[]): Promise<SyncChange[]>;
  openNote(noteId: string): Promise<NoteHandle>;
  status(): SyncEngineStatus;
  onStatus(listener: (status: SyncEngineStatus) => void): () => void;
  settled(): Promise<void>;
}

export const syncSchemaVersion = 1;
const maxReconnectDelayMs = 30_000;

function reconnectDelay(attempts: number): number {
  return Math.min(1000 * 2 ** Math.min(attempts, 16), maxReconnectDelayMs);
}

/** The account this engine served no longer owns the device's data. */
export class AccountChangedError extends Error {
  override readonly name = 'AccountChangedError';
  constructor() {
    super('the account was signed out or switched in another window; nothing was written');
  }
}

/** A service message held changes or cells that did not read; they were skipped. */
export class UnreadableChangesError extends Error {
  override readonly name = 'UnreadableChangesError';
  constructor(
    readonly messageType: string,
    readonly seq: number | undefined,
    readonly elements: readonly UnreadableElement[],
  ) {
    const at = seq === undefined ? '' : ` up to sequence number ${seq}`;
    super(
      `skipped ${elements.length} unreadable element(s) of a "${messageType}" message${at}: ${elements.map(describeElement).join('; ')}`,
    );
  }
}

/** What names an unreadable element (never its value): its part, and its ids where they are text. */
function describeElement({ part, element }: UnreadableElement): string {
  const record = typeof element === 'object' && element !== null ? (element as Record<string, unknown>) : {};
  const cell =
    part === 'adjusted' && typeof record.cell === 'object' && record.cell !== null ? (record.cell as Record<string, unknown>) : record;
  const text = (value: unknown) => (typeof value === 'string' ? value.slice(0, 80) : '?');
  const id = part === 'changes' ? text(record.id) : part === 'adjusted' ? text(record.changeId) : undefined;
  const where = `${text(cell.table)}/${text(cell.rowId)}/${text(cell.column)}`;
  return id === undefined ? `${part} ${where}` : `${part} ${id} (${where})`;
}

function reportUnreadable(error: UnreadableChangesError): void {
  console.warn(`sync: ${error.message}`);
  reportBackgroundError(error);
}

export function createSyncEngine(options: SyncEngineOptions): SyncEngine {
  const { transport, timers, deviceId, actor, now, newId } = options;
  const ownsData = options.ownsData ?? (() => true);
  // Every transaction of the engine checks ownership first, under the write lock.
  const source = options.db;
  const db: DatabaseAdapter = {
    query: (sql, params) => source.query(sql, params),
    exec: (sql, params) => source.exec(sql, params),
    onChange: (listener) => source.onChange(listener),
    transaction: <T>(body: (handle: TransactionHandle) => Promise<T> | T) =>
      source.transaction((tx) => {
        if (!ownsData()) throw new AccountChangedError();
        return body(tx);
      }),
  };
  // Without a usable device identifier nothing may be stamped or sent: the
  // engine then stays in "error" and every write is refused.
  const deviceIdError = isValidDeviceId(deviceId) ? undefined : new InvalidDeviceIdError(deviceId);

  let status: SyncEngineStatus = 'offline';
  let running = false;
  let generation = 0;
  let connection: TransportConnection | undefined;
  let cancelReconnect: (() => void) | undefined;
  let attempts = 0;
  let lastSeq = 0;
  /** The service's mark of lastSeq, when one is known. */
  let lastMark: string | undefined;
  let inFlight: Set<string> | undefined;
  let caughtUp = false;
  let welcomed = false;
  let changesBeforeWelcome = false;
  let resyncing = false;
  let helloSeq = 0;
  let headSeq: number | undefined;
  let knownEpoch: string | undefined;
  let chain: Promise<void> = Promise.resolve();
  let notesAttached = false;
  const listeners = new Set<(status: SyncEngineStatus) => void>();

  // The note store and the shared documents' code under it load on first
  // need: at start, before the first connection, or when a page opens a
  // note. Nothing the window shows first waits for them.
  let notes: NoteDocuments | undefined;
  let notesLoading: Promise<NoteDocuments> | undefined;
  function loadNotes(): Promise<NoteDocuments> {
    notesLoading ??= import('./notes').then(
      (module) => {
        notes ??= module.createNoteDocuments({ db, now, yieldTurn: options.yieldTurn, onError: options.onNoteError });
        return notes;
      },
      (failure: unknown) => {
        notesLoading = undefined;
        throw failure;
      },
    );
    return notesLoading;
  }

  function setStatus(next: SyncEngineStatus) {
    if (next === status) return;
    status = next;
    for (const listener of [...listeners]) listener(next);
  }

  function enqueue(step: () => Promise<void> | void): Promise<void> {
    const run = chain.then(step).catch((error) => errorPath(error));
    chain = run;
    return run;
  }

  function detachNotes() {
    if (notesAttached) notes?.detach();
    notesAttached = false;
  }

  function closeConnection() {
    generation += 1;
    detachNotes();
    const current = connection;
    connection = undefined;
    inFlight = undefined;
    current?.close();
  }

  function scheduleReconnect() {
    if (!running || cancelReconnect) return;
    const delay = reconnectDelay(attempts);
    attempts += 1;
    cancelReconnect = timers.after(delay, () => {
      cancelReconnect = undefined;
      void enqueue(connect);
    });
  }

  function retire() {
    running = false;
    cancelReconnect?.();
    cancelReconnect = undefined;
    closeConnection();
    setStatus('offline');
  }

  function errorPath(error: unknown) {
    if (error instanceof AccountChangedError) {
      retire();
      return;
    }
    setStatus('error');
    closeConnection();
    scheduleReconnect();
  }

  function send(value: unknown) {
    connection?.send(value);
  }

  function sendHello() {
    helloSeq = lastSeq;
    send({ type: 'hello', deviceId, lastSeq, schemaVersion: options.schemaVersion });
  }

  function connect() {
    if (!running || connection) return;
    if (!ownsData()) {
      retire();
      return;
    }
    generation += 1;
    const mine = generation;
    setStatus('connecting');
    const guard =
      <A extends unknown[]>(handler: (...args: A) => Promise<void> | void) =>
      (...args: A) => {
        void enqueue(() => (generation === mine ? handler(...args) : undefined));
      };
    connection = transport.open({
      onOpen: guard(onOpen),
      onMessage: guard(onMessage),
      onBinary: guard((bytes: Uint8Array) => {
        if (notesAttached) notes?.receive(bytes);
      }),
      onClose: guard(onClose),
    });
  }

  function onOpen() {
    detachNotes();
    caughtUp = false;
    welcomed = false;
    changesBeforeWelcome = false;
    headSeq = undefined;
    inFlight = undefined;
    setStatus('syncing');
    sendHello();
  }

  function onClose() {
    detachNotes();
    connection = undefined;
    inFlight = undefined;
    generation += 1;
    setStatus(options.isOnline?.() ? 'error' : 'offline');
    scheduleReconnect();
  }

  /** lastSeq becomes `seq` after `message`, with the mark that goes with it. */
  function moveTo(seq: number, message: ServerMessage) {
    lastMark = markAfter({ lastSeq, lastMark, message }, seq);
    lastSeq = seq;
  }

  function markCaughtUp() {
    caughtUp = true;
    resyncing = false;
  }

  function removeInFlight(ids: readonly string[]) {
    if (!inFlight) return;
    for (const id of ids) inFlight.delete(id);
    if (inFlight.size === 0) inFlight = undefined;
  }

  async function onMessage(value: unknown) {
    const parsed = parseServerMessage(value);
    if (!parsed.ok) return;
    const message: ServerMessage = parsed.value;
    // Told once the message is applied: one that waits (before the welcome,
    // after a gap) comes again and is told then.
    const reportSkipped = () => {
      if (!parsed.unreadable) return;
      const seq = 'seq' in message ? message.seq : undefined;
      (options.onUnreadable ?? reportUnreadable)(new UnreadableChangesError(message.type, seq, parsed.unreadable));
    };
    if (message.type === 'revoked') {
      retire();
      options.onRevoked();
      return;
    }
    switch (message.type) {
      case 'welcome': {
        if (message.afterSeq !== helloSeq) return;
        const at = now();
        const result = await db.transaction((tx) =>
          applyWelcome({ tx, message, lastSeq, lastMark, deviceId, now: at, actor, newId, knownEpoch }),
        );
        lastSeq = result.lastSeq;
        lastMark = result.mark;
        knownEpoch = message.epoch;
        if (result.isReset) {
          inFlight = undefined;
          resyncing = true;
          sendHello();
          return;
        }
        welcomed = true;
        if (!notesAttached && connection && notes) {
          const current = connection;
          notes.attach({
            sendControl: (m) => current.send(m),
            sendFrame: (bytes) => current.sendBinary(bytes),
          });
          notesAttached = true;
        }
        headSeq = message.headSeq;
        if (lastSeq >= headSeq) {
          markCaughtUp();
          attempts = 0;
        }
        if (changesBeforeWelcome) {
          changesBeforeWelcome = false;
          sendHello();
        }
        break;
      }
      case 'changes': {
        if (!welcomed) {
          changesBeforeWelcome = true;
          return;
        }
        if (message.afterSeq > lastSeq) {
          sendHello();
          return;
        }
        const at = now();
        const before = lastSeq;
        moveTo(await db.transaction((tx) => applyChangesMessage({ tx, message, lastSeq, lastMark, deviceId, now: at })), message);
        if (lastSeq > before) reportSkipped();
        attempts = 0;
        if (headSeq !== undefined && lastSeq >= headSeq) markCaughtUp();
        break;
      }
      case 'ack': {
        const at = now();
        const result = await db.transaction((tx) =>
          applyAck({ tx, message, lastSeq, lastMark, deviceId, now: at, canAdvance: !resyncing }),
        );
        moveTo(result.lastSeq, message);
        attempts = 0;
        reportSkipped();
        removeInFlight(message.changeIds);
        if (result.isRewound) {
          resyncing = true;
          sendHello();
        }
        break;
      }
      case 'reject': {
        const at = now();
        moveTo(await db.transaction((tx) => applyReject({ tx, message, lastSeq, lastMark, deviceId, now: at, actor, newId })), message);
        attempts = 0;
        reportSkipped();
        removeInFlight(message.batches.flatMap((b) => b.changeIds));
        resyncing = true;
        sendHello();
        break;
      }
      case 'purge':
        await db.transaction((tx) => applyPurge({ tx, message }));
        notes?.forget(message.rows.filter((r) => r.table === 'notes').map((r) => r.id));
        attempts = 0;
        break;
    }
    await pushNextPage();
  }

  async function pushNextPage() {
    if (!connection || !welcomed || inFlight) return;
    const page = await nextOutboxPage(db);
    if (page.length === 0) {
      if (caughtUp) setStatus('idle');
      return;
    }
    inFlight = new Set(page.map((c) => c.id));
    setStatus('syncing');
    send({ type: 'push', changes: page });
  }

  return {
    async start() {
      if (deviceIdError) {
        setStatus('error');
        return;
      }
      await loadNotes();
      ({ lastSeq, mark: lastMark } = await readLastSeqAndMark(db));
      knownEpoch = await readSyncState(db, 'epoch');
      running = true;
      await enqueue(connect);
    },
    async stop() {
      retire();
      await chain;
    },
    async write(writes) {
      if (deviceIdError) throw deviceIdError;
      const at = now();
      let changes: SyncChange[];
      try {
        changes = await db.transaction((tx) => writeLocal({ tx, writes, deviceId, actor, now: at, newId }));
      } catch (error) {
        if (error instanceof AccountChangedError) retire();
        throw error;
      }
      // The write is done once its transaction has committed; the push
      // follows in the engine's own chain and never holds the caller.
      if (changes.length > 0) void enqueue(pushNextPage);
      return changes;
    },
    openNote: async (noteId) => (await loadNotes()).open(noteId),
    status: () => status,
    onStatus(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    settled: () => whenSettled(() => chain),
  };
}
