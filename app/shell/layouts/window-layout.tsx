// The layout of the extra desktop windows (quick add, note windows): only the
// page, inside the window's own sync engine. Signing in happens in the main
// window alone.
import { lazy, Suspense, type ReactNode } from 'react';

// What a signed-in window runs (its sync engine and its pages) loads once it is needed.
const SignedInWindow = lazy(() => import('./signed-in').then((module) => ({ default: module.SignedInWindow })));

const signInElsewhereText = 'Sign in from the main Quillory window.';

export function WindowLayout(props: { isSignedIn: boolean; userId?: string }): ReactNode {
  if (!props.isSignedIn || props.userId === undefined) return <main className="window-message">{signInElsewhereText}</main>;
  return (
    <Suspense fallback={null}>
      <SignedInWindow userId={props.userId} />
    </Suspense>
  );
}
