// Crash and usage reporting, only while the user allows it.
//
// What leaves the device carries no free text: error reports keep the error's
// name and stack frames only; usage events their name and fixed properties;
// page views the route's pattern, never the address.
//
// With sharing off nothing is sent and nothing is loaded: neither library is
// started while the switch is off (a library that starts sends on its own:
// sessions, remote settings, further scripts), each report is checked against
// the switch again, the crash library's session tracking and its reports
// about dropped events are not used, and the analytics library is told to stop
// capturing when the switch goes off after it started.
//
// Both libraries are loaded when first used, once the first screen has
// loaded and the browser is idle: calls made meanwhile wait for them, in the
// order they were made.
import { isDesktopShell } from '../platform/shell';
import { isSharingUsage, mirrorSharingToHost, onSharingUsageChange, SHARE_USAGE_KEY } from './consent';
import { reportingSettings } from './settings';

interface UsageEvent {
  name: string;
  [property: string]: unknown;
}

interface TelemetrySink {
  capture(event: UsageEvent): void;
  capturePageview(routeId: string): void;
  captureError(report: { name: string; stack?: string }): void;
}

let sink: TelemetrySink | undefined;
let currentRouteId = '/';

export function registerSink(next: TelemetrySink | undefined): void {
  sink = next;
}

export function track(event: UsageEvent): void {
  try {
    if (sink && isSharingUsage()) sink.capture(event);
  } catch {
    // Reporting never throws into the code that reports.
  }
}

export function trackPageview(routeId: string): void {
  try {
    if (sink && isSharingUsage()) sink.capturePageview(routeId);
  } catch {
    // as above
  }
}

const FRAME = /^\s+at\s|^\S*@.+:\d+:\d+$/;

function stackFrames(stack: string | undefined): string | undefined {
  if (stack === undefined || stack === '') return undefined;
  const frames = stack.split(/\r?\n/).filter((line) => FRAME.test(line));
  return frames.length > 0 ? frames.join('\n') : undefined;
}

export function reportError(thrown: unknown): void {
  try {
    if (!sink || !isSharingUsage()) return;
    if (thrown instanceof Error) {
      const stack = stackFrames(thrown.stack);
      sink.captureError({ name: thrown.name, ...(stack !== undefined ? { stack } : {}) });
    } else {
      sink.captureError({ name: 'NonError' });
    }
  } catch {
    // as above
  }
}

let listenersInstalled = false;

export function installErrorListeners(target: Pick<Window, 'addEventListener'> = window): void {
  if (listenersInstalled) return;
  listenersInstalled = true;
  target.addEventListener('error', (event) => reportError((event as ErrorEvent).error));
  target.addEventListener('unhandledrejection', (event) => reportError((event as PromiseRejectionEvent).reason));
}

const DROPPED_EVENT_FIELDS = ['message', 'logentry', 'request', 'user', 'breadcrumbs', 'extra', 'transaction'];

function scrubErrorEvent<E extends object>(event: E): E {
  const copy: Record<string, unknown> = { ...(event as Record<string, unknown>) };
  for (const field of DROPPED_EVENT_FIELDS) delete copy[field];
  const exception = copy.exception as { values?: unknown[] } | undefined;
  if (exception && Array.isArray(exception.values)) {
    copy.exception = {
      ...exception,
      values: exception.values.map((entry) => {
        if (typeof entry !== 'object' || entry === null) return entry;
        const { value: _message, ...rest } = entry as Record<string, unknown>;
        return rest;
      }),
    };
  }
  return copy as E;
}

function errorForReport(report: { name: string; stack?: string }): Error {
  const error = new Error();
  error.name = report.name;
  error.stack = report.stack === undefined ? '' : `${report.name}\n${report.stack}`;
  return error;
}

/** The libraries, behind a seam so tests can watch what would be sent. */
export interface ReportingLibraries {
  initErrors(options: Record<string, unknown>): void;
  captureException(error: Error): void;
  initAnalytics(key: string, options: Record<string, unknown>): void;
  capture(name: string, properties?: Record<string, unknown>): void;
  optOut(): void;
  optIn(): void;
}

let loading: Promise<ReportingLibraries> | undefined;

/** Resolves once the page has loaded and the browser has a moment to spare. */
function afterFirstScreen(): Promise<void> {
  if (typeof window === 'undefined') return Promise.resolve();
  const loaded =
    document.readyState === 'complete'
      ? Promise.resolve()
      : new Promise<void>((resolve) => window.addEventListener('load', () => resolve(), { once: true }));
  return loaded.then(
    () =>
      new Promise<void>((resolve) => {
        if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(() => resolve(), { timeout: 2000 });
        else setTimeout(resolve, 0);
      }),
  );
}

function withLibraries(call: (libs: ReportingLibraries) => void): void {
  loading ??= afterFirstScreen()
    .then(() => import('./reporting-libraries'))
    .then((module) => module.reportingLibraries);
  loading.then(call).catch((failure: unknown) => console.error(failure));
}

const realLibraries: ReportingLibraries = {
  initErrors: (options) => withLibraries((libs) => libs.initErrors(options)),
  captureException: (error) => withLibraries((libs) => libs.captureException(error)),
  initAnalytics: (key, options) => withLibraries((libs) => libs.initAnalytics(key, options)),
  capture: (name, properties) => withLibraries((libs) => libs.capture(name, properties)),
  optOut: () => withLibraries((libs) => libs.optOut()),
  optIn: () => withLibraries((libs) => libs.optIn()),
};

const REMOVED_ANALYTICS_PROPERTIES = [
  '$current_url',
  '$pathname',
  '$referrer',
  '$referring_domain',
  '$session_entry_url',
  '$session_entry_pathname',
  '$session_entry_referrer',
  '$session_entry_referring_domain',
];

/** Integrations never used: global handlers (our own listeners report), breadcrumbs, and session tracking (sent without any event). */
const LEFT_OUT_INTEGRATIONS = new Set(['GlobalHandlers', 'Breadcrumbs', 'BrowserSession']);

export function errorReportingOptions(dsn: string, release?: string): Record<string, unknown> {
  return {
    dsn,
    ...(release !== undefined ? { release } : {}),
    environment: 'production',
    dataCollection: {
      userInfo: false,
      cookies: false,
      httpHeaders: false,
      httpBodies: [],
      urlQueryParams: false,
      databaseQueryData: false,
    },
    replaysSessionSampleRate: 0,
    replaysOnErrorSampleRate: 0,
    sendClientReports: false,
    autoSessionTracking: false,
    // The library's own default list, less those left out.
    integrations: (defaults: readonly { name: string }[]) => defaults.filter((i) => !LEFT_OUT_INTEGRATIONS.has(i.name)),
    beforeBreadcrumb: () => null,
    beforeSend: (event: object) => (isSharingUsage() ? scrubErrorEvent(event) : null),
  };
}

export function analyticsOptions(host: string): Record<string, unknown> {
  return {
    api_host: host,
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: false,
    capture_dead_clicks: false,
    capture_performance: false,
    disable_session_recording: true,
    disable_surveys: true,
    person_profiles: 'identified_only',
    persistence: 'localStorage',
    sanitize_properties: (properties: Record<string, unknown>) => {
      const clean = { ...properties };
      for (const key of REMOVED_ANALYTICS_PROPERTIES) delete clean[key];
      clean.$pathname = currentRouteId;
      clean.$current_url = (typeof location !== 'undefined' ? location.origin : '') + currentRouteId;
      return clean;
    },
  };
}

export interface RouterLike {
  subscribe(event: 'onResolved', listener: () => void): () => void;
  state: { matches: { routeId: string }[] };
}

/**
 * Sets up both libraries for this window and registers the sink. A library
 * starts when sharing is on: at once, or when the switch is turned on later
 * (in this window or another). Returns a function that undoes the set-up.
 */
export function setupTelemetry(
  router: RouterLike | undefined,
  options: {
    libs?: ReportingLibraries;
    settings?: typeof reportingSettings;
    target?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  } = {},
): () => void {
  const libs = options.libs ?? realLibraries;
  const settings = options.settings ?? reportingSettings;
  const target = options.target ?? (typeof window !== 'undefined' ? window : undefined);
  const desktop = isDesktopShell();
  const dsn = desktop ? settings.desktopDsn : settings.browserDsn;
  const { analyticsKey, analyticsHost } = settings;
  let errorsOn = false;
  let analyticsOn = false;
  let unsubscribeRouter: (() => void) | undefined;

  const startLibraries = () => {
    if (!isSharingUsage()) return;
    if (!errorsOn && dsn !== undefined) {
      libs.initErrors(errorReportingOptions(dsn, settings.release));
      errorsOn = true;
    }
    if (!analyticsOn && analyticsKey !== undefined && analyticsHost !== undefined) {
      libs.initAnalytics(analyticsKey, analyticsOptions(analyticsHost));
      analyticsOn = true;
      if (router) {
        unsubscribeRouter = router.subscribe('onResolved', () => {
          const deepest = router.state.matches.at(-1)?.routeId;
          if (deepest !== undefined && deepest !== currentRouteId) trackPageview(deepest);
        });
      }
    }
  };

  const followSwitch = (isSharing: boolean) => {
    if (isSharing) {
      const wasOn = analyticsOn;
      startLibraries();
      if (wasOn) libs.optIn();
    } else if (analyticsOn) {
      libs.optOut();
    }
  };

  registerSink({
    capture: ({ name, ...properties }) => {
      if (analyticsOn) libs.capture(name, properties);
    },
    capturePageview: (routeId) => {
      currentRouteId = routeId;
      if (analyticsOn) libs.capture('$pageview');
    },
    captureError: (report) => {
      if (errorsOn) libs.captureException(errorForReport(report));
    },
  });
  startLibraries();

  const offLocal = onSharingUsageChange(followSwitch);
  const onStorage = (event: Event) => {
    const key = (event as StorageEvent).key;
    if (key === SHARE_USAGE_KEY || key === null) followSwitch(isSharingUsage());
  };
  target?.addEventListener('storage', onStorage);
  let offMirror = () => {};
  if (desktop) {
    mirrorSharingToHost(isSharingUsage());
    offMirror = onSharingUsageChange(mirrorSharingToHost);
  }
  return () => {
    offLocal();
    offMirror();
    target?.removeEventListener('storage', onStorage);
    unsubscribeRouter?.();
    registerSink(undefined);
  };
}
