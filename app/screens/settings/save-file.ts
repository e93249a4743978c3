// Hands a file to the browser engine as a download: an object address of the
// bytes and a temporary link with the file's name, clicked once.
//
// The address stays valid until the engine has read it. In the desktop
// program the host saves the download in the downloads folder and tells the
// window how it ended ("quillory://download"); the address is revoked then,
// and the user is told where the file went or that it failed. A browser reads
// the address as the link is clicked and shows its own download list; there
// the address is revoked after a grace period.

import { findHost, type QuilloryHost } from '../../platform/host';
import { readField } from '../../account/client';
import { showToast } from '../../ui/toast';

export const downloadEvent = 'quillory://download';
/** How long a browser keeps the address: far longer than it needs to start reading it. */
export const browserRevokeDelayMs = 60_000;
/** Past this, a download the host never reported no longer holds its bytes in memory. */
export const hostReportLimitMs = 10 * 60_000;
export const downloadFailedText = 'The download failed';

export interface DownloadOutcome {
  readonly ok: boolean;
  /** The name the file was saved under (desktop), which may carry a number. */
  readonly fileName?: string;
}

function clickDownloadLink(url: string, name: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
}

/**
 * Saves bytes under a file name. Resolves when the desktop host reports the
 * download's end (with how it ended), or at once in a browser (ok).
 */
export async function saveFile(name: string, bytes: BlobPart, type = 'application/octet-stream'): Promise<DownloadOutcome> {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const host = findHost();
  if (!host) {
    clickDownloadLink(url, name);
    setTimeout(() => URL.revokeObjectURL(url), browserRevokeDelayMs);
    return { ok: true };
  }
  const outcome = await downloadThroughHost(host, url, name);
  URL.revokeObjectURL(url);
  showToast({ message: outcome.ok ? `Saved ${outcome.fileName ?? name} in Downloads` : downloadFailedText });
  return outcome;
}

async function downloadThroughHost(host: QuilloryHost, url: string, name: string): Promise<DownloadOutcome> {
  let settle: (outcome: DownloadOutcome) => void = () => {};
  const ended = new Promise<DownloadOutcome>((resolve) => (settle = resolve));
  // Listening starts before the link is clicked, so no report is missed.
  const unlisten = await host.listen(downloadEvent, (payload) => {
    if (readField(payload, 'url') !== url) return;
    const fileName = readField(payload, 'fileName');
    settle({ ok: readField(payload, 'ok') === true, ...(typeof fileName === 'string' ? { fileName } : {}) });
  });
  const limit = setTimeout(() => settle({ ok: false }), hostReportLimitMs);
  try {
    clickDownloadLink(url, name);
    return await ended;
  } finally {
    clearTimeout(limit);
    unlisten();
  }
}
