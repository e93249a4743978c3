// /dev/mail: the development mailer's inbox, newest first. /dev/mail/latest
// answers the newest link for one address as JSON, for scripts and tests.
// A link is shown only to a request from this machine that names the service
// by a loopback name: not through a proxy, and not to a page under a rebound
// name.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { normaliseEmail } from '../account/accounts.js';
import { isLocalRequest } from '../http/hosts.js';
import { escapeHtml, HttpError, sendJson } from '../http/respond.js';
import type { RestDeps } from '../rest-deps.js';

export function getMailPage(req: IncomingMessage, res: ServerResponse, d: RestDeps): void {
  const local = isLocalRequest(req);
  const rows = (d.mailer?.recent() ?? [])
    .map(
      (m) =>
        `<li><strong>${escapeHtml(m.to)}</strong> <time>${new Date(m.sentAt).toISOString()}</time>` +
        (local ? `<br><a class="link" href="${escapeHtml(m.link)}">Open the sign-in link</a>` : '') +
        '</li>',
    )
    .join('\n');
  const note = local ? '' : '<p>Links are shown only on this machine, at a loopback address.</p>';
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quillory development mail</title>
<style>body{font:16px system-ui,sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem}li{margin:1rem 0}</style></head>
<body><h1>Development mail</h1><p>Sign-in links the local service would have e-mailed. Reload to see new ones.</p>
${note}${rows ? `<ul>${rows}</ul>` : '<p>No mail yet.</p>'}</body></html>`;
  res.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; frame-ancestors 'none'",
    'cache-control': 'no-store',
    'referrer-policy': 'no-referrer',
  });
  res.end(html);
}

export function getLatestMail(req: IncomingMessage, res: ServerResponse, d: RestDeps, url: URL): void {
  if (!isLocalRequest(req)) throw new HttpError(403, 'local_only');
  const to = normaliseEmail(url.searchParams.get('email') ?? '');
  const mail = d.mailer?.recent().find((m) => m.to === to);
  if (!mail) throw new HttpError(404, 'no_mail');
  sendJson(res, 200, { to: mail.to, link: mail.link, sentAt: mail.sentAt });
}
