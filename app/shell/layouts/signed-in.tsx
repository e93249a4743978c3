// What a signed-in window shows, each inside the window's own sync engine: the
// main layout, or an extra window's page alone. Loaded apart from the first
// script, so the sign-in page never waits for it.
import { Outlet } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { SyncProvider } from '../../account/sync-provider';
import { ToastHost } from '../../ui/toast';
import { AppLayout } from './app-layout';

export function SignedInApp(props: { userId: string }): ReactNode {
  return (
    <SyncProvider userId={props.userId}>
      <AppLayout />
    </SyncProvider>
  );
}

export function SignedInWindow(props: { userId: string }): ReactNode {
  return (
    <SyncProvider userId={props.userId}>
      <div className="window-shell">
        <Outlet />
      </div>
      <ToastHost />
    </SyncProvider>
  );
}
