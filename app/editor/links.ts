// Which link targets a note may carry.
//
// Allowed: web, mail and telephone addresses (absolute URLs whose scheme is
// one of `allowedLinkProtocols`), fragments ("#top"), and paths on this
// origin ("/notes/…"). A path is resolved the way a browser resolves it, so
// "//other.host", "/\other.host" and the like, which browsers turn into an
// address on another host, are refused. Everything else, "javascript:" and
// "data:" included, is refused. The editor, the paste sanitiser and the
// Markdown export all ask this one rule.

const allowedLinkProtocols: readonly string[] = ['http:', 'https:', 'mailto:', 'tel:'];

// Any special-scheme base resolves paths exactly as the page would.
const pathBase = 'https://this-origin.invalid/';
const pathBaseHost = new URL(pathBase).host;

function staysOnThisOrigin(path: string): boolean {
  try {
    return new URL(path, pathBase).host === pathBaseHost;
  } catch {
    return false;
  }
}

export function isAllowedLink(target: string | null | undefined): boolean {
  if (typeof target !== 'string') return false;
  const text = target.trim();
  if (text === '') return false;
  if (text.startsWith('#')) return true;
  if (text.startsWith('/')) return staysOnThisOrigin(text);
  try {
    return allowedLinkProtocols.includes(new URL(text).protocol);
  } catch {
    return false;
  }
}
