// The sign-in return page (/auth/callback): verifies the token in this
// window, or, in the browser that ends a desktop sign-in, hands the token to
// the desktop program through its deep link. The hand-off needs no database,
// so it works while the browser build is open in another tab.
import { useEffect, useState, type ReactNode } from 'react';
import type { DatabaseAdapter } from '../../data/adapter';
import { navigate } from '../../platform/navigation';
import { Button } from '../../ui/button';
import { getAccount } from '../../account/account-state';
import {
  signedInHereWith,
  signInDeepLink,
  verifyProblemText,
  verifySignInOnce,
  type SignInResult,
  type VerifyProblem,
} from '../../account/sign-in';
import { reportError } from '../../account/telemetry';
import { keyringProblemText } from '../../account/tokens';

export interface CallbackSearch {
  token?: string;
  error?: 'oauth_failed' | 'oauth_cancelled';
  client?: 'desktop';
}

/** The callback's search parameters, each kept only when valid. */
export function validateCallbackSearch(raw: Readonly<Record<string, unknown>>): CallbackSearch {
  const { error } = raw;
  return {
    ...(typeof raw.token === 'string' ? { token: raw.token } : {}),
    ...(error === 'oauth_failed' || error === 'oauth_cancelled' ? { error } : {}),
    ...(raw.client === 'desktop' ? { client: 'desktop' as const } : {}),
  };
}

function parseCallbackSearch(search: string): CallbackSearch {
  return validateCallbackSearch(Object.fromEntries(new URLSearchParams(search)));
}

type ViewState =
  | { kind: 'verifying' }
  | { kind: 'problem'; problem: VerifyProblem; retryAfterSeconds?: number }
  | { kind: 'cancelled' }
  | { kind: 'already-signed-in' }
  | { kind: 'signed-in-elsewhere' }
  | { kind: 'busy-elsewhere' }
  | { kind: 'keyring'; reason: string; signedIn: boolean }
  | { kind: 'confirm'; otherAccount: boolean };

export const DATABASE_ELSEWHERE_TEXT = 'Quillory is open in another tab. Close that tab, then open the link again.';
export const SIGNED_IN_ELSEWHERE_TEXT = 'You are signed in. Continue in your other Quillory tab; you can close this one.';
export const ALREADY_SIGNED_IN_TEXT = 'You are already signed in. This link was used already or has expired; there is nothing more to do.';
export const CANCELLED_TEXT = 'Sign-in was cancelled. Try again, or use an email link.';
export const SIGNED_IN_FOR_THIS_RUN_TEXT = 'You are signed in until you quit Quillory.';

function stateFor(result: SignInResult, db: DatabaseAdapter | undefined): ViewState | 'navigate' {
  switch (result.outcome) {
    case 'signed-in':
      if (!db) return { kind: 'signed-in-elsewhere' };
      return result.keyringProblem === undefined ? 'navigate' : { kind: 'keyring', reason: result.keyringProblem, signedIn: true };
    case 'keyring-failed':
      return { kind: 'keyring', reason: result.keyringProblem ?? '', signedIn: false };
    case 'confirm':
      // Deleting this device's data needs the database, which another tab holds.
      return db ? { kind: 'confirm', otherAccount: result.otherAccount === true } : { kind: 'busy-elsewhere' };
    case 'invalid-link':
      // A link opened again after it signed this device in.
      return getAccount().isSignedIn ? { kind: 'already-signed-in' } : { kind: 'problem', problem: 'invalid-link' };
    case 'rate-limited':
      return {
        kind: 'problem',
        problem: 'rate-limited',
        ...(result.retryAfterSeconds !== undefined ? { retryAfterSeconds: result.retryAfterSeconds } : {}),
      };
    default:
      return { kind: 'problem', problem: result.outcome };
  }
}

/**
 * The frame of every state of the page: its heading, if any, then its
 * message (a problem, announced at once, or a status), then the rest.
 */
function SignInPanel(props: { title?: string; problem?: string; status?: string; children?: ReactNode }): ReactNode {
  return (
    <div className="sign-in">
      {props.title !== undefined && <h1 className="sign-in-title">{props.title}</h1>}
      {props.problem !== undefined && (
        <p className="sign-in-problem" role="alert">
          {props.problem}
        </p>
      )}
      {props.status !== undefined && (
        <p className="sign-in-text" role="status">
          {props.status}
        </p>
      )}
      {props.children}
    </div>
  );
}

const goToToday = () => navigate('/today', { replace: true });

const continueToToday = (
  <Button variant="primary" onClick={goToToday}>
    Continue
  </Button>
);

/**
 * Without a database (another tab of the browser build holds it) a token is
 * still verified: a link for the account already on this device only signs
 * in again, and one that would need this device's data deleted is refused by
 * the service before it is used up (the device names its account), so it can
 * be opened again once the other tab is closed.
 */
export function SignInCallback(props: {
  token?: string;
  isOAuthFailure: boolean;
  isOAuthCancelled?: boolean;
  db: DatabaseAdapter | undefined;
}): ReactNode {
  const { token, db } = props;
  const hasToken = token !== undefined && token !== '';
  // The link that signed this window in, opened again while still signed in.
  const [usedHere] = useState(() => hasToken && getAccount().isSignedIn && signedInHereWith(token));
  const [state, setState] = useState<ViewState>(() =>
    usedHere
      ? { kind: 'already-signed-in' }
      : hasToken
        ? { kind: 'verifying' }
        : props.isOAuthCancelled
          ? { kind: 'cancelled' }
          : { kind: 'problem', problem: props.isOAuthFailure ? 'failed' : 'invalid-link' },
  );
  const [confirmed, setConfirmed] = useState(false);

  useEffect(() => {
    if (token === undefined || token === '' || usedHere) return;
    let live = true;
    if (confirmed) setState({ kind: 'verifying' });
    verifySignInOnce(token, db, { confirmed }).then(
      (result: SignInResult) => {
        if (!live) return;
        const next = stateFor(result, db);
        if (next === 'navigate') goToToday();
        else setState(next);
      },
      (error: unknown) => {
        reportError(error);
        if (live) setState({ kind: 'problem', problem: 'failed' });
      },
    );
    return () => {
      live = false;
    };
  }, [token, db, confirmed, usedHere]);

  const backToSignIn = (
    <Button onClick={() => (db ? navigate('/', { replace: true }) : window.location.assign('/'))}>Back to sign in</Button>
  );

  switch (state.kind) {
    case 'signed-in-elsewhere':
    case 'busy-elsewhere':
      return state.kind === 'signed-in-elsewhere' ? (
        <SignInPanel title="Signed in" status={SIGNED_IN_ELSEWHERE_TEXT} />
      ) : (
        <SignInPanel status={DATABASE_ELSEWHERE_TEXT} />
      );
    case 'keyring':
      return (
        <SignInPanel title={state.signedIn ? 'Signed in' : 'Could not sign in'} problem={keyringProblemText(state.reason)}>
          {state.signedIn ? (
            <>
              <p className="sign-in-text">{SIGNED_IN_FOR_THIS_RUN_TEXT}</p>
              {continueToToday}
            </>
          ) : (
            backToSignIn
          )}
        </SignInPanel>
      );
    case 'verifying':
      return <SigningIn />;
    case 'already-signed-in':
      return (
        <SignInPanel
          title="Already signed in"
          status={db ? ALREADY_SIGNED_IN_TEXT : `${ALREADY_SIGNED_IN_TEXT} Continue in your other Quillory tab.`}
        >
          {db && continueToToday}
        </SignInPanel>
      );
    case 'confirm':
      return (
        <SignInPanel title="Switch account?">
          <p className="sign-in-text" role="alert">
            {state.otherAccount
              ? 'This link signs in to another account than the one whose data is on this device. '
              : 'This link needs this device to be set up again. '}
            The data on this device, including changes that were not sent yet, will be deleted from this device.
          </p>
          <Button variant="danger" onClick={() => setConfirmed(true)}>
            Delete local data and sign in
          </Button>
          <Button variant="quiet" onClick={() => navigate('/', { replace: true })}>
            Cancel
          </Button>
        </SignInPanel>
      );
    case 'cancelled':
      return (
        <SignInPanel title="Sign-in cancelled" problem={CANCELLED_TEXT}>
          {backToSignIn}
        </SignInPanel>
      );
    case 'problem':
      return (
        <SignInPanel title="Could not sign in" problem={verifyProblemText(state.problem, state.retryAfterSeconds)}>
          {backToSignIn}
        </SignInPanel>
      );
  }
}

/** The sign-in return while it is checked, or while the local database it needs opens. */
export function SigningIn(): ReactNode {
  return <SignInPanel status="Signing you in…" />;
}

function OpenInAppPage(props: { token: string }): ReactNode {
  const link = signInDeepLink(props.token);
  useEffect(() => {
    try {
      window.location.assign(link);
    } catch (error) {
      reportError(error);
    }
  }, [link]);
  return (
    <SignInPanel title="Opening Quillory" status="If the app does not open, use the button below. You can close this tab afterwards.">
      <Button variant="primary" onClick={() => window.location.assign(link)}>
        Open Quillory
      </Button>
    </SignInPanel>
  );
}

/** The sign-in return: the hand-off to the desktop program, or the token's check here. */
export function AuthCallbackView(props: { search: CallbackSearch; db: DatabaseAdapter | undefined }): ReactNode {
  const { search } = props;
  if (search.client === 'desktop' && search.token !== undefined && search.token !== '') {
    return <OpenInAppPage token={search.token} />;
  }
  return (
    <SignInCallback
      token={search.token}
      isOAuthFailure={search.error === 'oauth_failed'}
      isOAuthCancelled={search.error === 'oauth_cancelled'}
      db={props.db}
    />
  );
}

/** The page to show instead of "open in another tab" when the database is held elsewhere, if any. */
export function pageWhenDatabaseInUse(location: { pathname: string; search: string }): ReactNode | undefined {
  if (location.pathname !== '/auth/callback') return undefined;
  return (
    <main className="signed-out">
      <AuthCallbackView search={parseCallbackSearch(location.search)} db={undefined} />
    </main>
  );
}

/**
 * The page to show before (or instead of) opening the local database: the
 * desktop hand-off needs none, and must work while another tab holds it.
 */
export function pageWithoutDatabase(location: { pathname: string; search: string }): ReactNode | undefined {
  if (location.pathname !== '/auth/callback') return undefined;
  const search = parseCallbackSearch(location.search);
  if (search.client === 'desktop' && search.token !== undefined && search.token !== '') {
    return (
      <main className="signed-out">
        <OpenInAppPage token={search.token} />
      </main>
    );
  }
  return undefined;
}
