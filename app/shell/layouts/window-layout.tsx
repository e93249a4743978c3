// The layout of the extra desktop windows (quick add, note windows): only the
// page, inside the window's own sync engine. Signing in happens in the main
// window alone.
import { Outlet } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { ToastHost } from '../../ui/toast';
import { SyncProvider } from '../../account/sync-provider';

export const signInElsewhereText = 'Sign in from the main Quillory window.';

export function WindowLayout(props: { isSignedIn: boolean; userId?: string }): ReactNode {
  if (!props.isSignedIn || props.userId === undefined) return <div className="window-message">{signInElsewhereText}</div>;
  return (
    <SyncProvider userId={props.userId}>
      <div className="window-shell">
        <Outlet />
      </div>
      <ToastHost />
    </SyncProvider>
  );
}
