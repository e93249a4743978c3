// The sign-in page: identity-provider buttons (as the service offers them)
// and the e-mail link form, then the "check your email" view.
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { clearNotice, useAccount } from './account-state';
import { Button } from '../ui/button';
import { Input } from '../ui/input';
import { WEBSITE_ORIGIN } from './settings';
import { fetchSignInProviders, MAGIC_LINK_TEXTS, PROVIDER_LABELS, requestMagicLink, startOAuth, type Provider } from './sign-in';
import { reportError } from './telemetry';

export function LegalLinks(): ReactNode {
  return (
    <nav className="legal-links" aria-label="Legal">
      <a href={`${WEBSITE_ORIGIN}/privacy`} target="_blank" rel="noreferrer noopener">
        Privacy Policy
      </a>
      <a href={`${WEBSITE_ORIGIN}/terms`} target="_blank" rel="noreferrer noopener">
        Terms of Service
      </a>
    </nav>
  );
}

export function SignInPage(): ReactNode {
  const { notice } = useAccount();
  const [sentTo, setSentTo] = useState<string | undefined>();
  const [email, setEmail] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [providers, setProviders] = useState<Provider[]>([]);

  useEffect(() => {
    let live = true;
    void fetchSignInProviders().then((list) => {
      if (live) setProviders(list);
    });
    return () => {
      live = false;
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (address === '' || busy) return;
    setBusy(true);
    setProblem(undefined);
    const outcome = await requestMagicLink(address);
    setBusy(false);
    if (outcome === 'sent') {
      clearNotice();
      setSentTo(address);
    } else {
      setProblem(MAGIC_LINK_TEXTS[outcome]);
    }
  };

  if (sentTo !== undefined) {
    return (
      <div className="sign-in">
        <h1 className="sign-in-title">Check your email</h1>
        <p className="sign-in-text">
          We sent a sign-in link to <strong>{sentTo}</strong>. Open it on this device to continue.
        </p>
        <Button variant="quiet" onClick={() => setSentTo(undefined)}>
          Use a different email
        </Button>
      </div>
    );
  }

  return (
    <form className="sign-in" onSubmit={(e) => void submit(e)} noValidate>
      <h1 className="sign-in-title">Sign in</h1>
      {notice !== undefined && (
        <p className="sign-in-notice" role="status">
          {notice}
        </p>
      )}
      {providers.length > 0 && (
        <>
          {providers.map((p) => (
            <Button key={p} variant="default" onClick={() => startOAuth(p).catch(reportError)}>
              {PROVIDER_LABELS[p]}
            </Button>
          ))}
          <p className="sign-in-divider">or</p>
        </>
      )}
      <p className="sign-in-text">We email you a link. No password.</p>
      <Input
        type="email"
        name="email"
        autoComplete="email"
        aria-label="Email"
        required
        placeholder="you@example.com"
        value={email}
        onChange={(e) => setEmail(e.currentTarget.value)}
      />
      {problem !== undefined && (
        <p className="sign-in-problem" role="alert">
          {problem}
        </p>
      )}
      <Button type="submit" variant="primary" disabled={busy || email.trim() === ''}>
        {busy ? 'Sending…' : 'Email me a link'}
      </Button>
      <footer className="sign-in-legal">
        <LegalLinks />
      </footer>
    </form>
  );
}
