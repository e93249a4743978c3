// Keeping the desktop program up to date through the host's updater.
//
// The automatic checks never quit the program under the user's hands: an
// update they find is downloaded and its signature checked, then it waits.
// The user installs it from the toast that announces it, or with "Check for
// updates" in the desktop settings; otherwise it is installed when the user
// next quits. Installing ends the program, so this window first writes what
// it holds and the host asks every other window to do the same before it
// installs.
//
// One check, download or install runs at a time: an automatic check that
// comes while another runs is skipped; a manual one waits its turn.
import { useEffect } from 'react';
import { showToast } from '../ui/toast';
import { currentWindowLabel } from '../platform/desktop';
import { flushPendingWrites, registerEndingWriter } from '../platform/flush';
import { invoke } from '../platform/host';
import { isDesktopShell } from '../platform/shell';

export type UpdateResult = { kind: 'up-to-date' } | { kind: 'installed'; version: string } | { kind: 'failed' };

export const updateFirstDelay = 30_000;
export const updateInterval = 21_600_000;

interface FoundUpdate {
  rid: number;
  version: string;
}

let running: Promise<unknown> | undefined;
let ready: FoundUpdate | undefined;

/** Runs `work` once nothing else of this module runs; `skipIfBusy` gives up instead of waiting. */
async function exclusive<T>(work: () => Promise<T>, skipIfBusy: boolean): Promise<T | undefined> {
  while (running) {
    if (skipIfBusy) return undefined;
    await running.catch(() => undefined);
  }
  const mine = work();
  running = mine;
  try {
    return await mine;
  } finally {
    if (running === mine) running = undefined;
  }
}

function readFound(answer: unknown): FoundUpdate | undefined {
  if (answer === null || typeof answer !== 'object') return undefined;
  const { rid, version } = answer as { rid?: unknown; version?: unknown };
  if (typeof rid !== 'number' || typeof version !== 'string')
    throw new Error('the updater answered an update without its resource or version');
  return { rid, version };
}

async function install(
  update: FoundUpdate,
  command: 'plugin:updater|install' | 'plugin:updater|download_and_install',
): Promise<UpdateResult> {
  await flushPendingWrites();
  await invoke(command, { rid: update.rid });
  ready = undefined;
  return { kind: 'installed', version: update.version };
}

/**
 * The user's check: installs an update that is already downloaded, otherwise
 * asks for one and downloads, verifies and installs it. Never rejects.
 */
export async function checkForUpdate(): Promise<UpdateResult> {
  const result = await exclusive(async (): Promise<UpdateResult> => {
    try {
      if (ready) return await install(ready, 'plugin:updater|install');
      const found = readFound(await invoke('plugin:updater|check'));
      if (!found) return { kind: 'up-to-date' };
      return await install(found, 'plugin:updater|download_and_install');
    } catch {
      return { kind: 'failed' };
    }
  }, false);
  return result ?? { kind: 'failed' };
}

/** Installs the update the automatic checks downloaded, if any. Never rejects. */
async function installReadyUpdate(): Promise<UpdateResult> {
  const result = await exclusive(async (): Promise<UpdateResult> => {
    try {
      return ready ? await install(ready, 'plugin:updater|install') : { kind: 'up-to-date' };
    } catch {
      return { kind: 'failed' };
    }
  }, false);
  return result ?? { kind: 'failed' };
}

/**
 * Installs the downloaded update while the program quits. It runs inside the
 * quit's own flush, beside this window's other writers, so it neither flushes
 * again nor waits for a check or download that is still running.
 */
async function installReadyUpdateAtQuit(): Promise<void> {
  if (!ready) return;
  const update = ready;
  await exclusive(async () => {
    await invoke('plugin:updater|install', { rid: update.rid });
    ready = undefined;
  }, true);
}

/**
 * The automatic check: downloads and verifies a newer version and keeps it
 * for the user to install; resolves to it, or to nothing. Never installs and
 * never rejects.
 */
export async function downloadUpdateInBackground(): Promise<FoundUpdate | undefined> {
  return exclusive(async () => {
    try {
      const found = readFound(await invoke('plugin:updater|check'));
      if (!found) return undefined;
      if (ready?.version !== found.version) {
        await invoke('plugin:updater|download', { rid: found.rid });
        ready = found;
      }
      return ready;
    } catch {
      return undefined;
    }
  }, true);
}

function announceReadyUpdate(update: FoundUpdate): void {
  showToast({
    message: `Quillory ${update.version} is ready to install.`,
    actionLabel: 'Restart to update',
    onAction: () => void installReadyUpdate(),
  });
}

/** Forgets what this module holds; for tests. */
export function resetUpdates(): void {
  running = undefined;
  ready = undefined;
}

/**
 * The main window's automatic checks: 30 s after the signed-in layout appears,
 * then every 6 h from then; what they download is installed at the next quit.
 */
export function useUpdateChecks(): void {
  useEffect(() => {
    if (!isDesktopShell() || currentWindowLabel() !== 'main') return;
    const unregister = registerEndingWriter(installReadyUpdateAtQuit);
    const check = (): void => {
      void downloadUpdateInBackground().then((update) => {
        if (update) announceReadyUpdate(update);
      });
    };
    const first = setTimeout(check, updateFirstDelay);
    const repeat = setInterval(check, updateInterval);
    return () => {
      unregister();
      clearTimeout(first);
      clearInterval(repeat);
    };
  }, []);
}
