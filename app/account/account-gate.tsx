// What a window shows for its account state: pages under /auth/ always; the
// sign-in page (main window, browser tab) or a short message (other desktop
// windows) while signed out; the page otherwise, inside the window's own
// sync engine.
import type { ReactNode } from 'react';
import { hostWindowLabel } from '../platform/host';
import { SyncProvider } from './sync-provider';
import { useAccount } from './account-state';
import { SignInLinks } from '../screens/auth/sign-in-links';
import { SignInPage } from '../screens/auth/sign-in-page';

export function isPublicPath(path: string): boolean {
  return path.startsWith('/auth/');
}

export function AccountGate(props: { path: string; children: ReactNode }): ReactNode {
  const { isSignedIn, userId } = useAccount();
  const label = hostWindowLabel();
  let content: ReactNode;
  if (isPublicPath(props.path)) content = props.children;
  else if (isSignedIn && userId !== undefined) content = <SyncProvider userId={userId}>{props.children}</SyncProvider>;
  else if (props.path.startsWith('/window/') || (label !== undefined && label !== 'main')) {
    content = <p className="window-message">Sign in from the main Quillory window.</p>;
  } else content = <SignInPage />;
  return (
    <>
      <SignInLinks />
      {content}
    </>
  );
}
