// The layout of the extra desktop windows (quick add, note windows): only the
// page, inside the window's own sync engine. Signing in happens in the main
// window alone.
import type { ReactNode } from 'react';
import { SignedInLayout } from './signed-in-loader';

const signInElsewhereText = 'Sign in from the main Quillory window.';

export function WindowLayout(props: { isSignedIn: boolean; userId?: string }): ReactNode {
  if (!props.isSignedIn || props.userId === undefined) return <main className="window-message">{signInElsewhereText}</main>;
  // What a signed-in window runs (its sync engine and its pages) loads once it is needed.
  return <SignedInLayout name="SignedInWindow" userId={props.userId} fallback={null} />;
}
