// The planner's engine for a signed-in window, and the provider that gives it
// to the component tree.
import { useEffect, useMemo, type ReactNode } from 'react';
import { useDatabase } from '../data/live-query';
import type { DatabaseAdapter } from '../data/adapter';
import { expireAccess, getAccessToken } from './tokens';
import { connectionProblem, syncSocketUrl } from './client';
import { getDeviceId } from './device';
import { handleDeviceRevoked } from './wipe';
import { isCurrentAccount } from './account-state';
import { track } from './telemetry';
import { createSyncEngine, syncSchemaVersion, type SyncEngine, type SyncEngineStatus } from '../sync/engine';
import { createSocketTransport, scriptTimers } from '../sync/transport';
import { registerFlushWriter } from '../platform/flush';
import { isDesktopShell } from '../platform/shell';
import { ServicesProvider } from '../sync/services';

/** The sync socket's address with a fresh access token. */
async function resolveSyncUrl(): Promise<string> {
  const token = await getAccessToken();
  if (!token.ok) throw new Error(`no access token: ${token.reason}`);
  return syncSocketUrl(token.token);
}

/** Drops the access token of a socket the service closed for its expiry. */
function expireSocketToken(url: string): void {
  const token = new URL(url).searchParams.get('access_token');
  if (token) expireAccess(token);
}

function createAppSyncEngine(args: { db: DatabaseAdapter; userId: string; onRevoked: () => void }): SyncEngine {
  return createSyncEngine({
    db: args.db,
    transport: createSocketTransport({ resolveUrl: resolveSyncUrl, onTokenExpired: expireSocketToken }),
    timers: scriptTimers,
    deviceId: getDeviceId(),
    actor: args.userId,
    schemaVersion: syncSchemaVersion,
    now: () => Date.now(),
    newId: () => crypto.randomUUID(),
    onRevoked: args.onRevoked,
    ownsData: () => isCurrentAccount(args.userId),
    isOnline: () => connectionProblem() === 'unreachable',
  });
}

/**
 * A status listener that records "sync_error" once per spell of trouble: a
 * service that stays unreachable fails every reconnect, and each of those
 * attempts passes through "connecting" on its way back to "error".
 */
function syncErrorTracker(initial: SyncEngineStatus): (status: SyncEngineStatus) => void {
  let settled = initial;
  return (status) => {
    if (status === 'connecting' || status === 'syncing') return;
    if (status === 'error' && settled !== 'error') track({ name: 'sync_error' });
    settled = status;
  };
}

/** The longest the engine's start waits for the window's first screen. */
const firstScreenWaitMs = 1000;

/**
 * Settles once the window's first screen is drawn and its first reads are
 * answered, on the desktop, where that screen waits for nothing but the
 * local database: the engine's own reads, and the work its connection
 * brings, would otherwise go ahead of the screen's. A hidden window draws
 * no frames and starts at once; the wait never passes `firstScreenWaitMs`.
 * In a browser the engine starts at once.
 */
function afterFirstScreen(db: DatabaseAdapter): Promise<void> {
  if (!isDesktopShell() || typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    setTimeout(resolve, firstScreenWaitMs);
    // The frame after the screen's first one: that one has been drawn.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (db.whenIdle) void db.whenIdle().then(() => resolve());
        else resolve();
      }),
    );
  });
}

export function SyncProvider(props: { userId: string; children?: ReactNode }): ReactNode {
  const db = useDatabase();
  const { userId } = props;
  // Made as the provider first draws, so its pages draw in the same pass; an
  // engine does nothing until it is started.
  const engine = useMemo(() => createAppSyncEngine({ db, userId, onRevoked: () => void handleDeviceRevoked(db) }), [db, userId]);

  useEffect(() => {
    const unsubscribe = engine.onStatus(syncErrorTracker(engine.status()));
    let live = true;
    const started = afterFirstScreen(db).then(() => {
      if (!live) return false;
      return engine.start().then(() => true);
    });
    const unregisterFlush = registerFlushWriter(() => engine.settled());
    // The end-to-end build hands its tests the engine, as start-up hands them the database.
    if (import.meta.env.MODE === 'e2e') (globalThis as { __quilloryTestSync?: SyncEngine }).__quilloryTestSync = engine;
    return () => {
      live = false;
      unsubscribe();
      unregisterFlush();
      // Only what this effect started: a provider drawn again keeps the engine.
      void started.then(
        (didStart) => (didStart ? engine.stop() : undefined),
        () => engine.stop(),
      );
    };
  }, [db, engine]);

  return <ServicesProvider services={{ db, sync: engine }}>{props.children}</ServicesProvider>;
}
