// Build settings of the account side. Each comes from a VITE_ variable at
// build time; an empty value counts as absent.

function setting(value: string | undefined): string | undefined {
  return value !== undefined && value.trim() !== '' ? value.trim() : undefined;
}

const env = ((import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {}) as Record<
  string,
  string | undefined
>;

/** The service's origin, without a trailing "/". The local service by default. */
export const SERVICE_ORIGIN = (setting(env.VITE_QUILLORY_SERVICE_ORIGIN) ?? 'http://127.0.0.1:3010').replace(/\/$/, '');

/** The maker's web site, home of the privacy policy and terms. */
export const WEBSITE_ORIGIN = (setting(env.VITE_QUILLORY_WEBSITE_ORIGIN) ?? 'https://quillory.app').replace(/\/$/, '');

export const reportingSettings = {
  desktopDsn: setting(env.VITE_QUILLORY_SENTRY_DSN_DESKTOP),
  browserDsn: setting(env.VITE_QUILLORY_SENTRY_DSN_BROWSER),
  release: setting(env.VITE_QUILLORY_RELEASE),
  analyticsKey: setting(env.VITE_QUILLORY_POSTHOG_KEY),
  analyticsHost: setting(env.VITE_QUILLORY_POSTHOG_HOST),
};
