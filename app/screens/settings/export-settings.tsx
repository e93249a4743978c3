// The export tab: exports the service prepares as a ZIP of everything the
// account holds (requested, polled while pending, then downloaded), and the
// local backup of this device's database as JSON, which works offline.

import { formatDateTime } from '../format/dates';
import { systemTimeZone } from '../../time/time';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useDatabase } from '../../data/live-query';
import { track } from '../../account/telemetry';
import { Button } from '../../ui/button';
import { showToast } from '../../ui/toast';
import { exportLocalJson, localExportFileName, localExportType, missingBodiesText } from './local-export';
import { saveFile } from './save-file';
import { reportBackgroundError } from '../../platform/errors';
import {
  downloadServerExport,
  hasPendingExport,
  listServerExports,
  nextListDelay,
  requestServerExport,
  serverExportFileName,
  type ServerExport,
} from './server-exports';

export interface ServerExportClient {
  list(): Promise<ServerExport[] | undefined>;
  request(): Promise<boolean>;
  download(entry: ServerExport): Promise<ArrayBuffer | undefined>;
}

const serviceClient: ServerExportClient = {
  list: listServerExports,
  request: requestServerExport,
  download: downloadServerExport,
};

/**
 * The service's export list as the tab shows it. A failed load keeps the last
 * list and asks again with back-off; the timer runs only while the tab is
 * shown.
 */
function useServerExports(client: ServerExportClient): {
  list: readonly ServerExport[] | undefined;
  isRequesting: boolean;
  request: () => Promise<void>;
} {
  const [state, setState] = useState<{ list: ServerExport[] | undefined; failures: number }>({ list: undefined, failures: 0 });
  const [isRequesting, setRequesting] = useState(false);
  const clientRef = useRef(client);
  clientRef.current = client;
  const latestLoad = useRef(0);
  const shown = useRef(true);

  const load = useCallback(async () => {
    const ticket = ++latestLoad.current;
    const list = await clientRef.current.list();
    // Only the newest answer counts, and none after the tab is gone.
    if (!shown.current || ticket !== latestLoad.current) return;
    setState((current) => (list === undefined ? { list: current.list, failures: current.failures + 1 } : { list, failures: 0 }));
  }, []);

  useEffect(() => {
    shown.current = true;
    void load();
    return () => {
      shown.current = false;
    };
  }, [load]);

  const delay = nextListDelay(state);
  useEffect(() => {
    if (delay === undefined) return;
    const timer = setTimeout(() => void load(), delay);
    return () => clearTimeout(timer);
  }, [state, delay, load]);

  const request = useCallback(async () => {
    setRequesting(true);
    let accepted: boolean;
    try {
      accepted = await clientRef.current.request();
    } finally {
      if (shown.current) setRequesting(false);
    }
    if (accepted) track({ name: 'export_requested' });
    else showToast({ message: 'Could not start the export' });
    await load();
  }, [load]);

  return { list: state.list, isRequesting, request };
}

function exportLine(entry: ServerExport): string {
  const zone = systemTimeZone();
  const created = formatDateTime(entry.createdAt, zone);
  return entry.expiresAt === undefined ? created : `${created}, link valid until ${formatDateTime(entry.expiresAt, zone)}`;
}

export function ExportSettings(props: { client?: ServerExportClient }): ReactNode {
  const db = useDatabase();
  const client = props.client ?? serviceClient;
  const { list, isRequesting, request } = useServerExports(client);
  const pending = hasPendingExport(list);
  const [isExportingLocal, setExportingLocal] = useState(false);

  const download = async (entry: ServerExport): Promise<void> => {
    const bytes = await client.download(entry);
    if (!bytes) {
      showToast({ message: 'The download is no longer available' });
      return;
    }
    await saveFile(serverExportFileName, bytes, 'application/zip');
  };

  const exportLocal = async (): Promise<void> => {
    setExportingLocal(true);
    try {
      const backup = await exportLocalJson(db, Date.now());
      const saving = saveFile(localExportFileName, backup.text, localExportType);
      if (backup.notesWithoutBody > 0) showToast({ message: missingBodiesText(backup.notesWithoutBody) });
      await saving;
    } catch (failure) {
      showToast({ message: 'Could not export the local data' });
      reportBackgroundError(failure);
    } finally {
      setExportingLocal(false);
    }
  };

  return (
    <div className="export-settings">
      <div className="settings-row">
        <span>Everything on the server as a ZIP: data, notes, calendar, tasks</span>
        <Button disabled={isRequesting || pending} onClick={() => void request().catch(reportBackgroundError)}>
          {pending ? 'Preparing…' : 'Request export'}
        </Button>
      </div>
      {list?.map((entry) => (
        <div key={entry.id} className="settings-row">
          <span>{exportLine(entry)}</span>
          {entry.status === 'ready' ? (
            <Button onClick={() => void download(entry).catch(reportBackgroundError)}>Download</Button>
          ) : (
            <span className="settings-note">Preparing…</span>
          )}
        </div>
      ))}
      <div className="settings-row">
        <span>This device only, as JSON. Works offline.</span>
        <Button disabled={isExportingLocal} onClick={() => void exportLocal()}>
          Export local data
        </Button>
      </div>
    </div>
  );
}
