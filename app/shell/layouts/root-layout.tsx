// The root route's layout: chooses, from the path and the account state,
// between the extra windows' layout, the bare pages under /auth/, the sign-in
// page and the main application layout.
import { Outlet, useRouterState } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { useAccount } from '../../account/account-state';
import { SigningIn } from '../../screens/auth/sign-in-callback';
import { SignInLinks } from '../../screens/auth/sign-in-links';
import { SignInPage } from '../../screens/auth/sign-in-page';
import { useIsDatabaseOpen } from '../../data/database-context';
import { ToastHost } from '../../ui/toast';
import { WindowLayout } from './window-layout';
import { isPublicPath, isWindowPath } from './layout-paths';
import { SignedInLayout } from './signed-in-loader';

// Start-up asks for the signed-in layout's code early where the database
// opens without the page's help.
export { loadSignedIn } from './signed-in-loader';

/**
 * The main layout's frame, drawn while the database opens: the sidebar's and
 * the page's places, empty, so the window has its shape from the first paint.
 */
export function AppSkeleton(): ReactNode {
  return (
    <div className="app" aria-busy="true">
      <div className="titlebar-drag" />
      <div className="sidebar" />
      <div className="app-panel">
        <main className="app-main">
          <div className="page" />
        </main>
      </div>
    </div>
  );
}

function LayoutFor(props: { path: string; isSignedIn: boolean; userId?: string }): ReactNode {
  const { path, isSignedIn, userId } = props;
  const isDatabaseOpen = useIsDatabaseOpen();
  const isSignedInWithId = isSignedIn && userId !== undefined;
  if (isWindowPath(path)) {
    if (isSignedInWithId && !isDatabaseOpen) return null;
    return <WindowLayout isSignedIn={isSignedIn} userId={userId} />;
  }
  if (isPublicPath(path)) {
    // The sign-in return waits for the local database (another tab may still hold it).
    if (!isDatabaseOpen) {
      return (
        <main className="signed-out">
          <SigningIn />
        </main>
      );
    }
    return (
      <>
        <main className="signed-out">
          <Outlet />
        </main>
        <ToastHost />
      </>
    );
  }
  if (!isSignedInWithId) {
    return (
      <main className="signed-out">
        <SignInPage />
      </main>
    );
  }
  if (!isDatabaseOpen) return <AppSkeleton />;
  return <SignedInLayout name="SignedInApp" userId={userId} fallback={<AppSkeleton />} />;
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
