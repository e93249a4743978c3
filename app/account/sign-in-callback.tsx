// The sign-in return page (/auth/callback): verifies the token in this
// window, or, in the browser that ends a desktop sign-in, hands the token to
// the desktop program through its deep link. The hand-off needs no database,
// so it works while the browser build is open in another tab.
import { useEffect, useState, type ReactNode } from 'react';
import type { DatabaseAdapter } from '../data/adapter';
import { navigate } from '../shell/navigation';
import { Button } from '../ui/button';
import { getAccount } from './account-state';
import { signInDeepLink, VERIFY_TEXTS, verifySignInOnce, type SignInResult } from './sign-in';
import { reportError } from './telemetry';

export interface CallbackSearch {
  token?: string;
  error?: 'oauth_failed';
  client?: 'desktop';
}

/** The callback's search parameters, each kept only when valid. */
export function validateCallbackSearch(raw: Readonly<Record<string, unknown>>): CallbackSearch {
  return {
    ...(typeof raw.token === 'string' ? { token: raw.token } : {}),
    ...(raw.error === 'oauth_failed' ? { error: 'oauth_failed' as const } : {}),
    ...(raw.client === 'desktop' ? { client: 'desktop' as const } : {}),
  };
}

export function parseCallbackSearch(search: string): CallbackSearch {
  return validateCallbackSearch(Object.fromEntries(new URLSearchParams(search)));
}

type ViewState = 'verifying' | 'invalid-link' | 'offline' | 'failed' | 'signed-in-elsewhere' | 'busy-elsewhere' | { confirm: string | undefined };

export const DATABASE_ELSEWHERE_TEXT = 'Quillory is open in another tab. Close that tab, then open the link again.';
export const SIGNED_IN_ELSEWHERE_TEXT = 'You are signed in. Continue in your other Quillory tab; you can close this one.';

/**
 * Without a database (another tab of the browser build holds it) a token is
 * still verified when nothing on this device needs deleting; the other tab
 * follows the sign-in through web storage.
 */
export function SignInCallback(props: { token?: string; isOAuthFailure: boolean; db: DatabaseAdapter | undefined }): ReactNode {
  const { token, db } = props;
  const initial: ViewState = props.isOAuthFailure
    ? 'failed'
    : token === undefined || token === ''
      ? 'invalid-link'
      : !db && getAccount().userId !== undefined
        ? 'busy-elsewhere'
        : 'verifying';
  const [state, setState] = useState<ViewState>(initial);
  const [confirmed, setConfirmed] = useState(false);

  useEffect(() => {
    if (token === undefined || token === '' || initial === 'busy-elsewhere') return;
    let live = true;
    if (confirmed) setState('verifying');
    verifySignInOnce(token, db, { confirmed }).then(
      (result: SignInResult) => {
        if (!live) return;
        if (result.outcome === 'signed-in' && !db) setState('signed-in-elsewhere');
        else if (result.outcome === 'signed-in') navigate('/today', { replace: true });
        else if (result.outcome === 'confirm') setState({ confirm: result.email });
        else setState(result.outcome);
      },
      (error: unknown) => {
        reportError(error);
        if (live) setState('failed');
      },
    );
    return () => {
      live = false;
    };
    // `initial` depends on token and db only.
  }, [token, db, confirmed]);

  if (state === 'signed-in-elsewhere' || state === 'busy-elsewhere') {
    return (
      <div className="sign-in">
        <p className="sign-in-text" role="status">
          {state === 'signed-in-elsewhere' ? SIGNED_IN_ELSEWHERE_TEXT : DATABASE_ELSEWHERE_TEXT}
        </p>
      </div>
    );
  }

  if (state === 'verifying') {
    return (
      <div className="sign-in">
        <p className="sign-in-text" role="status">
          Signing you in…
        </p>
      </div>
    );
  }
  if (typeof state === 'object') {
    return (
      <div className="sign-in">
        <h1 className="sign-in-title">Switch account?</h1>
        <p className="sign-in-text" role="alert">
          {state.confirm !== undefined ? (
            <>
              This link signs in as <strong>{state.confirm}</strong>.{' '}
            </>
          ) : (
            'This link needs this device to be set up again. '
          )}
          The data on this device, including changes that were not sent yet, will be deleted from this device.
        </p>
        <Button variant="danger" onClick={() => setConfirmed(true)}>
          Delete local data and sign in
        </Button>
        <Button variant="quiet" onClick={() => navigate('/', { replace: true })}>
          Cancel
        </Button>
      </div>
    );
  }
  return (
    <div className="sign-in">
      <h1 className="sign-in-title">Could not sign in</h1>
      <p className="sign-in-problem" role="alert">
        {VERIFY_TEXTS[state]}
      </p>
      <Button onClick={() => (db ? navigate('/', { replace: true }) : window.location.assign('/'))}>Back to sign in</Button>
    </div>
  );
}

export function OpenInAppPage(props: { token: string }): ReactNode {
  const link = signInDeepLink(props.token);
  useEffect(() => {
    try {
      window.location.assign(link);
    } catch (error) {
      reportError(error);
    }
  }, [link]);
  return (
    <div className="sign-in">
      <h1 className="sign-in-title">Opening Quillory</h1>
      <p className="sign-in-text" role="status">
        If the app does not open, use the button below. You can close this tab afterwards.
      </p>
      <Button variant="primary" onClick={() => window.location.assign(link)}>
        Open Quillory
      </Button>
    </div>
  );
}

/** The sign-in return: the hand-off to the desktop program, or the token's check here. */
export function AuthCallbackView(props: { search: CallbackSearch; db: DatabaseAdapter | undefined }): ReactNode {
  const { search } = props;
  if (search.client === 'desktop' && search.token !== undefined && search.token !== '') {
    return <OpenInAppPage token={search.token} />;
  }
  return <SignInCallback token={search.token} isOAuthFailure={search.error === 'oauth_failed'} db={props.db} />;
}

/** The page to show instead of "open in another tab" when the database is held elsewhere, if any. */
export function pageWhenDatabaseInUse(location: { pathname: string; search: string }): ReactNode | undefined {
  if (location.pathname !== '/auth/callback') return undefined;
  return <AuthCallbackView search={parseCallbackSearch(location.search)} db={undefined} />;
}

/**
 * The page to show before (or instead of) opening the local database: the
 * desktop hand-off needs none, and must work while another tab holds it.
 */
export function pageWithoutDatabase(location: { pathname: string; search: string }): ReactNode | undefined {
  if (location.pathname !== '/auth/callback') return undefined;
  const search = parseCallbackSearch(location.search);
  if (search.client === 'desktop' && search.token !== undefined && search.token !== '') {
    return <OpenInAppPage token={search.token} />;
  }
  return undefined;
}
