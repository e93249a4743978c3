// The development identity provider for "google" and "apple": a page that
// asks which address to sign in as, with Approve and Deny. It stands in for
// the real providers on a developer's machine and in tests.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { approveFlow, isProvider } from '../auth/oauth.js';
import { escapeHtml, HttpError, readForm, redirect } from '../http/respond.js';
import type { RestDeps } from '../rest-deps.js';

const PAGE_POLICY = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
const NAMES: Record<string, string> = { google: 'Google', apple: 'Apple' };

export function getAuthorize(_req: IncomingMessage, res: ServerResponse, _d: RestDeps, provider: string, url: URL): void {
  if (!isProvider(provider)) throw new HttpError(404, 'unknown_provider');
  const state = url.searchParams.get('state') ?? '';
  const name = NAMES[provider]!;
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${name} (development)</title>
<style>body{font:16px system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem}input{font:inherit;width:100%;padding:.4rem;margin:.5rem 0 1rem}button{font:inherit;padding:.4rem 1rem;margin-right:.5rem}</style></head>
<body><h1>Sign in with ${name}</h1><p>Development identity provider: no password, choose the address to sign in as.</p>
<form method="post" action="/dev/idp/${provider}/decide">
<input type="hidden" name="state" value="${escapeHtml(state)}">
<label for="email">Email</label><input id="email" name="email" type="email" value="dev.${provider}@example.com" required>
<button type="submit" name="decision" value="approve">Approve</button>
<button type="submit" name="decision" value="deny" formnovalidate>Deny</button>
</form></body></html>`;
  res.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'content-security-policy': PAGE_POLICY,
    'cache-control': 'no-store',
    // The form's post must carry this page's origin ("no-referrer" would send "null").
    'referrer-policy': 'same-origin',
  });
  res.end(html);
}

export async function postDecide(req: IncomingMessage, res: ServerResponse, d: RestDeps, provider: string): Promise<void> {
  if (!isProvider(provider)) throw new HttpError(404, 'unknown_provider');
  const form = await readForm(req);
  const state = form.get('state') ?? '';
  const back = `${d.ctx.config.publicOrigin}/auth/oauth/${provider}/callback?state=${encodeURIComponent(state)}`;
  if (form.get('decision') !== 'approve') {
    redirect(res, `${back}&error=access_denied`);
    return;
  }
  const code = approveFlow(d, state, provider, form.get('email') ?? '');
  redirect(res, code ? `${back}&code=${encodeURIComponent(code)}` : `${back}&error=server_error`);
}
