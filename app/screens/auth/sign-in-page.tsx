// The sign-in page: identity-provider buttons (as the service offers them)
// and the e-mail link form, then the "check your email" view.
import { signInProviders, type SignInProvider } from '@quillory/protocol';
import { useCallback, useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { clearNotice, useAccount } from '../../account/account-state';
import { unreachableText } from '../../account/client';
import { Button } from '../../ui/button';
import { Input } from '../../ui/input';
import {
  fetchSignInProviders,
  forgetPendingSignInEmail,
  INVALID_EMAIL_TEXT,
  looksLikeEmail,
  magicLinkProblemText,
  pendingSignInEmail,
  PROVIDER_LABELS,
  requestMagicLink,
  startOAuth,
  type ProviderList,
} from '../../account/sign-in';
import { reportError } from '../../account/telemetry';
import {
  EMAIL_LABEL,
  EMAIL_PLACEHOLDER,
  LEGAL_LINKS,
  PRODUCT_MARK_TICK,
  PRODUCT_NAME,
  SEND_LINK_TEXT,
  SIGN_IN_LEAD,
  SIGN_IN_TITLE,
} from './sign-in-texts';

/** The product's mark and name, at the head of the signed-out pages. */
export function ProductName(): ReactNode {
  return (
    <p className="product-name">
      <svg className="product-mark" viewBox="0 0 24 24" width="28" height="28" aria-hidden="true">
        <rect x="1" y="1" width="22" height="22" rx="6" />
        <path d={PRODUCT_MARK_TICK} />
      </svg>
      {PRODUCT_NAME}
    </p>
  );
}

export function LegalLinks(): ReactNode {
  return (
    <nav className="legal-links" aria-label="Legal">
      {LEGAL_LINKS.map((link) => (
        <a key={link.href} href={link.href} target="_blank" rel="noreferrer noopener">
          {link.text}
        </a>
      ))}
    </nav>
  );
}

/** Both buttons, shown switched off while the service cannot say which it offers. */
const ALL_PROVIDERS: readonly SignInProvider[] = signInProviders;

function providersUnavailableText(reason: Exclude<ProviderList, { ok: true }>['reason']): string {
  if (reason === 'offline') return 'Signing in with Google or Apple needs a connection. You are offline.';
  if (reason === 'unreachable') return `Signing in with Google or Apple is unavailable: ${unreachableText()}`;
  return 'Signing in with Google or Apple is unavailable: the Quillory service did not answer as expected.';
}

export function SignInPage(): ReactNode {
  const { notice } = useAccount();
  const [sentTo, setSentTo] = useState<string | undefined>(() => pendingSignInEmail());
  const [email, setEmail] = useState(() => sentTo ?? '');
  const [problem, setProblem] = useState<string | undefined>();
  const [emailInvalid, setEmailInvalid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [providers, setProviders] = useState<ProviderList | undefined>();
  const input = useRef<HTMLInputElement>(null);
  const problemId = useId();
  const unavailableId = useId();
  const emailId = useId();

  const loadProviders = useCallback(() => {
    let live = true;
    void fetchSignInProviders().then((list) => {
      if (live) setProviders(list);
    });
    return () => {
      live = false;
    };
  }, []);
  useEffect(loadProviders, [loadProviders]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (address === '' || busy) return;
    if (!looksLikeEmail(address)) {
      setProblem(INVALID_EMAIL_TEXT);
      setEmailInvalid(true);
      input.current?.focus();
      return;
    }
    setBusy(true);
    setProblem(undefined);
    const result = await requestMagicLink(address);
    setBusy(false);
    if (result.outcome === 'sent') {
      clearNotice();
      setEmailInvalid(false);
      setSentTo(address);
    } else {
      setProblem(magicLinkProblemText(result));
      setEmailInvalid(result.outcome === 'invalid-email');
      // The service may have come back: offer its providers again.
      if (providers?.ok === false) loadProviders();
    }
  };

  if (sentTo !== undefined) {
    return (
      <div className="sign-in">
        <ProductName />
        <h1 className="sign-in-title">Check your email</h1>
        <p className="sign-in-text">
          We sent a sign-in link to <strong>{sentTo}</strong>. Open it on this device to continue.
        </p>
        <Button
          variant="quiet"
          onClick={() => {
            forgetPendingSignInEmail();
            setSentTo(undefined);
          }}
        >
          Use a different email
        </Button>
      </div>
    );
  }

  const unavailable = providers?.ok === false ? providers : undefined;
  const shown = providers?.ok ? providers.providers : unavailable ? ALL_PROVIDERS : [];
  return (
    <form className="sign-in" onSubmit={(e) => void submit(e)} noValidate>
      <ProductName />
      <h1 className="sign-in-title">{SIGN_IN_TITLE}</h1>
      {notice !== undefined && (
        <p className="sign-in-notice" role="status">
          {notice}
        </p>
      )}
      {shown.length > 0 && (
        <>
          {shown.map((p) => (
            <Button
              key={p}
              variant="default"
              disabled={unavailable !== undefined}
              aria-describedby={unavailable ? unavailableId : undefined}
              onClick={() => void startOAuth(p).catch(reportError)}
            >
              {PROVIDER_LABELS[p]}
            </Button>
          ))}
          {unavailable && (
            <p className="sign-in-unavailable" id={unavailableId}>
              {providersUnavailableText(unavailable.reason)}
            </p>
          )}
          <p className="sign-in-divider">or</p>
        </>
      )}
      <p className="sign-in-text">{SIGN_IN_LEAD}</p>
      <label className="sign-in-label" htmlFor={emailId}>
        {EMAIL_LABEL}
      </label>
      <Input
        ref={input}
        id={emailId}
        type="email"
        name="email"
        autoComplete="email"
        aria-invalid={emailInvalid || undefined}
        aria-describedby={problem !== undefined ? problemId : undefined}
        required
        placeholder={EMAIL_PLACEHOLDER}
        value={email}
        onChange={(e) => {
          setEmail(e.currentTarget.value);
          setEmailInvalid(false);
        }}
      />
      {problem !== undefined && (
        <p className="sign-in-problem" role="alert" id={problemId}>
          {problem}
        </p>
      )}
      <Button type="submit" variant="primary" disabled={busy || email.trim() === ''}>
        {busy ? 'Sending…' : SEND_LINK_TEXT}
      </Button>
      <footer className="sign-in-legal">
        <LegalLinks />
      </footer>
    </form>
  );
}
