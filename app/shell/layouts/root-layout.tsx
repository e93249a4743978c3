// The root route's layout: chooses, from the path and the account state,
// between the extra windows' layout, the bare pages under /auth/, the sign-in
// page and the main application layout.
import { Outlet, useRouterState } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { useAccount } from '../../account/account-state';
import { SignInLinks } from '../../screens/auth/sign-in-links';
import { SignInPage } from '../../screens/auth/sign-in-page';
import { SyncProvider } from '../../account/sync-provider';
import { ToastHost } from '../../ui/toast';
import { AppLayout } from './app-layout';
import { WindowLayout } from './window-layout';

export function isPublicPath(path: string): boolean {
  return path.startsWith('/auth/');
}

function LayoutFor(props: { path: string; isSignedIn: boolean; userId?: string }): ReactNode {
  const { path, isSignedIn, userId } = props;
  if (path.startsWith('/window/')) return <WindowLayout isSignedIn={isSignedIn} userId={userId} />;
  if (isPublicPath(path)) {
    return (
      <>
        <Outlet />
        <ToastHost />
      </>
    );
  }
  if (!isSignedIn || userId === undefined) return <SignInPage />;
  return (
    <SyncProvider userId={userId}>
      <AppLayout />
    </SyncProvider>
  );
}

export function RootLayout(): ReactNode {
  const path = useRouterState({ select: (state) => state.location.pathname });
  const { isSignedIn, userId } = useAccount();
  return (
    <>
      {/* Sign-in links reach the main desktop window whichever layout it shows. */}
      <SignInLinks />
      <LayoutFor path={path} isSignedIn={isSignedIn} userId={userId} />
    </>
  );
}
