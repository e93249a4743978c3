// Build settings of the account side. Each comes from a VITE_ variable at
// build time; an empty value counts as absent.

function setting(value: string | undefined): string | undefined {
  return value !== undefined && value.trim() !== '' ? value.trim() : undefined;
}

const env = import.meta.env as Record<string, string | undefined>;

/**
 * The service's origin, without a trailing "/". Without a build setting: the
 * page's own origin for a browser build served over http(s) (the local
 * service hosts it, on whatever port it was given), else the local service.
 */
export const SERVICE_ORIGIN = (setting(env.VITE_QUILLORY_SERVICE_ORIGIN) ?? defaultServiceOrigin()).replace(/\/$/, '');

function defaultServiceOrigin(): string {
  const hasHost = (globalThis as { __QUILLORY_HOST__?: unknown }).__QUILLORY_HOST__ !== undefined;
  const location = (globalThis as { location?: Location }).location;
  if (!hasHost && location && /^https?:$/.test(location.protocol)) return location.origin;
  return 'http://127.0.0.1:3010';
}

/** The maker's web site, home of the privacy policy and terms. */
export const WEBSITE_ORIGIN = (setting(env.VITE_QUILLORY_WEBSITE_ORIGIN) ?? 'https://quillory.app').replace(/\/$/, '');

export const reportingSettings = {
  desktopDsn: setting(env.VITE_QUILLORY_SENTRY_DSN_DESKTOP),
  browserDsn: setting(env.VITE_QUILLORY_SENTRY_DSN_BROWSER),
  release: setting(env.VITE_QUILLORY_RELEASE),
  analyticsKey: setting(env.VITE_QUILLORY_POSTHOG_KEY),
  analyticsHost: setting(env.VITE_QUILLORY_POSTHOG_HOST),
};
