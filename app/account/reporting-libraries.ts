// The crash-report and analytics libraries themselves, in a chunk of their
// own that the reporting set-up loads when it first needs them.
import * as Sentry from '@sentry/react';
import posthog from 'posthog-js';
import type { ReportingLibraries } from './telemetry';

export const reportingLibraries: ReportingLibraries = {
  initErrors: (options) => Sentry.init(options as Sentry.BrowserOptions),
  captureException: (error) => void Sentry.captureException(error),
  initAnalytics: (key, options) => void posthog.init(key, options),
  capture: (name, properties) => void posthog.capture(name, properties),
  optOut: () => posthog.opt_out_capturing(),
  optIn: () => posthog.opt_in_capturing({ captureEventName: false }),
};
