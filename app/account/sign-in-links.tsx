// Sign-in links that reach the desktop program's main window. A link is
// followed at once only when this installation started a sign-in shortly
// before and nobody is signed in; otherwise (a link nobody here asked for,
// or any link while signed in) the user is asked first.
import { useEffect, useState, type ReactNode } from 'react';
import { hostWindowLabel } from '../shell/host';
import { navigate } from '../shell/navigation';
import { isDesktopShell } from '../shell/shell';
import { Button } from '../ui/button';
import { Dialog } from '../ui/dialog';
import { linkNeedsConfirmation, listenForSignInLinks } from './sign-in';
import { reportError } from './telemetry';

function openCallback(token: string): void {
  navigate(`/auth/callback?${new URLSearchParams({ token }).toString()}`);
}

/** Listens for sign-in links in the main desktop window; renders the confirmation when one is needed. */
export function SignInLinks(): ReactNode {
  const [pending, setPending] = useState<string | undefined>();

  useEffect(() => {
    if (!isDesktopShell() || hostWindowLabel() !== 'main') return;
    let stop: (() => void) | undefined;
    let live = true;
    listenForSignInLinks((token) => {
      if (linkNeedsConfirmation()) setPending(token);
      else openCallback(token);
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      reportError,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  return (
    <Dialog
      isOpen={pending !== undefined}
      onOpenChange={(open) => {
        if (!open) setPending(undefined);
      }}
      title="Sign in with this link?"
      description="A sign-in link was opened. Continue only if you asked for it. Signing in as another account deletes this device's data."
      footer={
        <>
          <Button onClick={() => setPending(undefined)}>Cancel</Button>
          <Button
            variant="primary"
            onClick={() => {
              const token = pending;
              setPending(undefined);
              if (token !== undefined) openCallback(token);
            }}
          >
            Continue
          </Button>
        </>
      }
    />
  );
}
