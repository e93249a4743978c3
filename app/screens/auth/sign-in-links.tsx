// Sign-in links that reach the desktop program's main window. A link is
// followed at once only when this installation started a sign-in shortly
// before and nobody is signed in; otherwise (a link nobody here asked for,
// or any link while signed in) the user is asked first.
import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';
import { currentWindowLabel } from '../../platform/desktop';
import { listenerCleanup } from '../../platform/host';
import { navigate } from '../../platform/navigation';
import { isDesktopShell } from '../../platform/shell';
import { Button } from '../../ui/button';
import { linkNeedsConfirmation, listenForSignInLinks } from '../../account/sign-in';
import { reportError } from '../../account/telemetry';

// The question comes up rarely (a desktop window, a link nobody here asked
// for): the dialog's code loads with the first such link, not with the first
// screen of every window.
const Dialog = lazy(() => import('../../ui/dialog').then((module) => ({ default: module.Dialog })));

function openCallback(token: string): void {
  navigate(`/auth/callback?${new URLSearchParams({ token }).toString()}`);
}

/**
 * Follows sign-in links in the main desktop window: at once when this
 * installation asked for one, otherwise once the user confirms. Returns the
 * link waiting for that answer, if any, and the two answers.
 */
function useSignInLinks(): { pending: string | undefined; confirm: () => void; cancel: () => void } {
  const [pending, setPending] = useState<string | undefined>();

  useEffect(() => {
    if (!isDesktopShell() || currentWindowLabel() !== 'main') return;
    return listenerCleanup(
      listenForSignInLinks((token) => {
        if (linkNeedsConfirmation()) setPending(token);
        else openCallback(token);
      }),
      reportError,
    );
  }, []);

  return {
    pending,
    confirm: () => {
      setPending(undefined);
      if (pending !== undefined) openCallback(pending);
    },
    cancel: () => setPending(undefined),
  };
}

/** The confirmation of a sign-in link nobody here asked for; rendered by the root layout in every window. */
export function SignInLinks(): ReactNode {
  const { pending, confirm, cancel } = useSignInLinks();
  // Once asked, the dialog stays mounted, so that it closes as every dialog does.
  const [hasAsked, setHasAsked] = useState(false);
  if (pending !== undefined && !hasAsked) setHasAsked(true);
  if (!hasAsked) return null;
  return (
    <Suspense fallback={null}>
      <Dialog
        isOpen={pending !== undefined}
        onOpenChange={(open) => {
          if (!open) cancel();
        }}
        title="Sign in with this link?"
        description="A sign-in link was opened. Continue only if you asked for it. Signing in as another account deletes this device's data."
        footer={
          <>
            <Button onClick={cancel}>Cancel</Button>
            <Button variant="primary" onClick={confirm}>
              Continue
            </Button>
          </>
        }
      />
    </Suspense>
  );
}
