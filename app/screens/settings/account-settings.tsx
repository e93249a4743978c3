// The settings tabs about the account: the account tab (address, sign-out,
// deletion with its seven days' grace, the usage switch, legal links) and the
// devices tab (the account's devices, with revocation).
import { formatDateTime, formatFullDate } from '../format/dates';
import { dateInZone, systemTimeZone } from '../../time/time';
import type { AccountAnswer, Device, DeviceList } from '@quillory/protocol';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useDatabase } from '../../data/live-query';
import type { DatabaseAdapter } from '../../data/adapter';
import type { SyncEngine } from '../../sync/engine';
import { isSharingUsage, setSharingUsage } from '../../account/consent';
import { Button } from '../../ui/button';
import { Checkbox } from '../../ui/checkbox';
import { Dialog } from '../../ui/dialog';
import { showToast } from '../../ui/toast';
import {
  cancelAccountDeletion,
  countUnsent,
  fetchAccount,
  fetchDevices,
  requestAccountDeletion,
  revokeDevice,
  sendPendingChanges,
  signOut,
} from '../../account/sign-out';
import { LegalLinks } from '../auth/sign-in-page';
import { reportError } from '../../account/telemetry';
import { useServices } from '../../sync/services';

type LoadState<T> = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; value: T };

/** Loads in the background when shown and on reload; late or outdated answers are dropped. */
function useLoad<T>(load: () => Promise<T | undefined>): { state: LoadState<T>; reload: () => void } {
  const [state, setState] = useState<LoadState<T>>({ kind: 'loading' });
  const latest = useRef(0);
  const reload = useCallback(() => {
    const mine = ++latest.current;
    void load().then(
      (value) => {
        if (latest.current === mine) setState(value === undefined ? { kind: 'failed' } : { kind: 'ready', value });
      },
      () => {
        if (latest.current === mine) setState({ kind: 'failed' });
      },
    );
  }, [load]);
  useEffect(() => {
    reload();
    return () => {
      latest.current += 1;
    };
  }, [reload]);
  return { state, reload };
}

function useAccountDetails() {
  return useLoad<AccountAnswer>(fetchAccount);
}

const loadDevices = async () => {
  const result = await fetchDevices();
  return result.ok ? result.value : undefined;
};

function useDevices() {
  return useLoad<DeviceList>(loadDevices);
}

function useSyncEngineIfAny(): SyncEngine | undefined {
  try {
    return useServices().sync;
  } catch {
    return undefined;
  }
}

type SignOutState =
  { kind: 'closed' } | { kind: 'confirm'; unsent: number } | { kind: 'working' } | { kind: 'send-failed'; unsent: number };

function SignOutButton(): ReactNode {
  const db = useDatabase();
  const engine = useSyncEngineIfAny();
  return <SignOutControl db={db} engine={engine} />;
}

export function SignOutControl(props: { db: DatabaseAdapter; engine: SyncEngine | undefined }): ReactNode {
  const { db, engine } = props;
  const [state, setState] = useState<SignOutState>({ kind: 'closed' });
  const working = state.kind === 'working';
  const unsent = state.kind === 'confirm' || state.kind === 'send-failed' ? state.unsent : 0;

  const run = (send: boolean) => {
    setState({ kind: 'working' });
    void (async () => {
      if (send && engine) {
        if (!(await sendPendingChanges(db, engine))) {
          setState({ kind: 'send-failed', unsent: await countUnsent(db) });
          return;
        }
      }
      await signOut(db, engine);
    })().catch(reportError);
  };

  let description: string;
  if (state.kind === 'send-failed') description = `${state.unsent} changes could not be sent. Check your connection, or discard them.`;
  else if (unsent > 0) description = `${unsent} changes have not been sent yet. Send them first, or discard them and sign out.`;
  else description = 'Data on this device will be deleted. Your data stays on your other devices.';

  return (
    <>
      <Button
        variant="default"
        onClick={() => {
          void countUnsent(db).then((n) => setState({ kind: 'confirm', unsent: n }), reportError);
        }}
      >
        Sign out
      </Button>
      <Dialog
        isOpen={state.kind !== 'closed'}
        onOpenChange={(open) => {
          if (!open && !working) setState({ kind: 'closed' });
        }}
        title="Sign out of this device?"
        description={description}
        footer={
          <>
            <Button disabled={working} onClick={() => setState({ kind: 'closed' })}>
              Cancel
            </Button>
            {unsent > 0 ? (
              <>
                <Button variant="danger" disabled={working} onClick={() => run(false)}>
                  Discard and sign out
                </Button>
                <Button variant="primary" disabled={working || !engine} onClick={() => run(true)}>
                  Send first
                </Button>
              </>
            ) : (
              <Button variant="danger" disabled={working} onClick={() => run(false)}>
                {working ? 'Signing out…' : 'Sign out'}
              </Button>
            )}
          </>
        }
      />
    </>
  );
}

function ShareUsageToggle(): ReactNode {
  const [on, setOn] = useState(isSharingUsage);
  return (
    <div className="settings-row">
      <span>Share anonymous usage and error reports</span>
      <Checkbox
        label="Share anonymous usage and error reports"
        checked={on}
        onChange={(next) => {
          setSharingUsage(next);
          setOn(next);
        }}
      />
    </div>
  );
}

const longDate = (ms: number) => formatFullDate(dateInZone(ms, systemTimeZone()));
const mediumDateShortTime = (ms: number) => formatDateTime(ms, systemTimeZone());

export function AccountSettings(): ReactNode {
  const { state, reload } = useAccountDetails();
  const [deleting, setDeleting] = useState(false);
  const [busy, setBusy] = useState(false);

  const runAction = async (action: () => Promise<boolean>, failureText: string) => {
    setBusy(true);
    const ok = await action();
    setBusy(false);
    setDeleting(false);
    if (!ok) showToast({ message: failureText });
    reload();
  };

  if (state.kind === 'loading') return <p className="settings-note">Loading account…</p>;
  if (state.kind === 'failed') {
    return (
      <p className="settings-note" role="alert">
        Could not load your account. Check your connection.{' '}
        <Button variant="quiet" onClick={reload}>
          Try again
        </Button>
      </p>
    );
  }
  const account = state.value;
  return (
    <div className="account-settings">
      <div className="settings-row">
        <span className="account-email">{account.email}</span>
        <SignOutButton />
      </div>
      <div className="settings-row">
        {account.deletionAt === undefined ? (
          <>
            <span>Delete account and all data</span>
            <Button variant="danger" onClick={() => setDeleting(true)}>
              Delete account
            </Button>
          </>
        ) : (
          <>
            <span role="status">Your account will be deleted on {longDate(account.deletionAt)}.</span>
            <Button disabled={busy} onClick={() => void runAction(cancelAccountDeletion, 'Could not cancel the deletion')}>
              Keep my account
            </Button>
          </>
        )}
      </div>
      <ShareUsageToggle />
      <div className="settings-row">
        <span>Legal</span>
        <LegalLinks />
      </div>
      <Dialog
        isOpen={deleting}
        onOpenChange={setDeleting}
        title="Delete your account?"
        description="After 7 days your account, notes, tasks, events and devices are deleted for good. You can cancel the deletion before then. Export your data first if you want a copy."
        footer={
          <>
            <Button onClick={() => setDeleting(false)}>Cancel</Button>
            <Button variant="danger" disabled={busy} onClick={() => void runAction(requestAccountDeletion, 'Could not start the deletion')}>
              Delete in 7 days
            </Button>
          </>
        }
      />
    </div>
  );
}

export function DevicesSettings(): ReactNode {
  const { state, reload } = useDevices();
  const [selected, setSelected] = useState<Device | undefined>();
  const [busy, setBusy] = useState(false);

  if (state.kind === 'loading') return <p className="devices-note">Loading devices…</p>;
  if (state.kind === 'failed') {
    return (
      <p className="devices-note" role="alert">
        Could not load devices. Check your connection.{' '}
        <Button variant="quiet" onClick={reload}>
          Try again
        </Button>
      </p>
    );
  }
  const { devices, currentDeviceId } = state.value;
  const nameOf = (d: Device) => (d.name !== '' ? d.name : d.platform);
  const revoke = async () => {
    if (!selected) return;
    const device = selected;
    setBusy(true);
    const ok = await revokeDevice(device.id);
    setBusy(false);
    setSelected(undefined);
    showToast({ message: ok ? `Revoked ${nameOf(device)}` : 'Could not revoke the device' });
    reload();
  };
  return (
    <div className="devices-settings">
      <ul className="devices-list" aria-label="Devices">
        {devices.map((d) => (
          <li key={d.id} className="devices-row">
            <div className="devices-info">
              <span className="devices-name">
                {nameOf(d)}
                {d.id === currentDeviceId && <span className="devices-badge">This device</span>}
              </span>
              <span className="devices-meta">Last signed in {mediumDateShortTime(d.lastSeenAt ?? d.createdAt)}</span>
            </div>
            {d.id !== currentDeviceId && (
              <Button variant="danger" onClick={() => setSelected(d)}>
                Revoke
              </Button>
            )}
          </li>
        ))}
      </ul>
      <Dialog
        isOpen={selected !== undefined}
        onOpenChange={(open) => {
          if (!open) setSelected(undefined);
        }}
        title="Revoke this device?"
        description={`${selected ? nameOf(selected) : ''} will be signed out and its local data deleted. Unsent changes on it are lost.`}
        footer={
          <>
            <Button onClick={() => setSelected(undefined)}>Cancel</Button>
            <Button variant="danger" disabled={busy} onClick={() => void revoke()}>
              Revoke device
            </Button>
          </>
        }
      />
    </div>
  );
}
