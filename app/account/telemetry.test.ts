import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTestHost, removeTestHost } from '../data/testing/test-host';
import { createMemoryStorage } from './web-storage';
import type { ReportingLibraries } from './telemetry';

const settings = {
  desktopDsn: 'https://key@o1.ingest.example.io/1',
  browserDsn: 'https://key@o1.ingest.example.io/2',
  release: 'quillory-desktop@0.1.0+0000000000000000000000000000000000000000',
  analyticsKey: 'phc_' + 'x'.repeat(44),
  analyticsHost: 'https://eu.i.example.com',
};

let storage: Storage;

function fakeLibraries() {
  const sent: { kind: string; payload: unknown }[] = [];
  const libs: ReportingLibraries & { sent: typeof sent; errorOptions?: Record<string, unknown>; analyticsInit: number } = {
    sent,
    analyticsInit: 0,
    initErrors(options) {
      libs.errorOptions = options;
      sent.push({ kind: 'init-errors', payload: null });
    },
    captureException: (error) => sent.push({ kind: 'error', payload: { name: error.name, stack: error.stack, message: error.message } }),
    initAnalytics: () => {
      libs.analyticsInit += 1;
      sent.push({ kind: 'init-analytics', payload: null });
    },
    capture: (name, properties) => sent.push({ kind: 'event', payload: { name, properties } }),
    optOut: () => sent.push({ kind: 'opt-out', payload: null }),
    optIn: () => sent.push({ kind: 'opt-in', payload: null }),
  };
  return libs;
}

async function load() {
  vi.resetModules();
  return { t: await import('./telemetry'), consent: await import('./consent') };
}

function fakeRouter() {
  const listeners: (() => void)[] = [];
  return {
    state: { matches: [{ routeId: '__root__' }, { routeId: '/settings/$tab' }] },
    subscribe: (_e: 'onResolved', l: () => void) => {
      listeners.push(l);
      return () => listeners.splice(listeners.indexOf(l), 1);
    },
    resolve(routeId: string) {
      this.state.matches = [{ routeId: '__root__' }, { routeId }];
      for (const l of [...listeners]) l();
    },
  };
}

beforeEach(() => {
  storage = createMemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeTestHost();
});

describe('with sharing off', () => {
  it('sends nothing, starts neither library, and drops what the error library would send by other means', async () => {
    storage.setItem('quillory.shareUsage', 'off');
    const { t } = await load();
    const libs = fakeLibraries();
    const router = fakeRouter();
    t.setupTelemetry(router, { libs, settings, target: new EventTarget() as unknown as Window });
    t.track({ name: 'signed_in', method: 'email_link' });
    t.trackPageview('/today');
    t.reportError(new Error('private'));
    router.resolve('/notes/$noteId');
    expect(libs.sent).toEqual([]);
    // The options the library gets when it does start drop events whenever the switch is off.
    const options = t.errorReportingOptions('dsn');
    expect((options.beforeSend as (e: object) => unknown)({ message: 'x' })).toBeNull();
  });

  it('starts the libraries only when the switch is turned on, and stops analytics when it goes off again', async () => {
    storage.setItem('quillory.shareUsage', 'off');
    const { t, consent } = await load();
    const libs = fakeLibraries();
    t.setupTelemetry(undefined, { libs, settings, target: new EventTarget() as unknown as Window });
    consent.setSharingUsage(true);
    t.track({ name: 'note_opened' });
    consent.setSharingUsage(false);
    t.track({ name: 'note_opened' });
    consent.setSharingUsage(true);
    expect(libs.sent.map((s) => s.kind)).toEqual(['init-errors', 'init-analytics', 'event', 'opt-out', 'opt-in']);
    expect(libs.analyticsInit).toBe(1);
  });

  it('follows a switch turned on in another window', async () => {
    storage.setItem('quillory.shareUsage', 'off');
    const { t } = await load();
    const libs = fakeLibraries();
    const target = new EventTarget();
    t.setupTelemetry(undefined, { libs, settings, target: target as unknown as Window });
    storage.removeItem('quillory.shareUsage');
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'quillory.shareUsage' }));
    expect(libs.sent.map((s) => s.kind)).toEqual(['init-errors', 'init-analytics']);
  });
});

describe('with sharing on', () => {
  it.each([null, 'on', 'false'])('stored value %j counts as on', async (value) => {
    if (value !== null) storage.setItem('quillory.shareUsage', value);
    const { consent } = await load();
    expect(consent.isSharingUsage()).toBe(true);
  });

  it('reports name and stack frames only; a plain rejection is "NonError" without a stack', async () => {
    const { t } = await load();
    const libs = fakeLibraries();
    t.setupTelemetry(undefined, { libs, settings, target: new EventTarget() as unknown as Window });
    const error = new TypeError('secret text from a note');
    error.stack = 'TypeError: secret text from a note\n    at save (app.js:1:2)\nnoise line\nrender@app.js:3:4';
    t.reportError(error);
    t.reportError('plain text');
    const reports = libs.sent.filter((s) => s.kind === 'error').map((s) => s.payload);
    expect(reports).toEqual([
      { name: 'TypeError', stack: 'TypeError\n    at save (app.js:1:2)\nrender@app.js:3:4', message: '' },
      { name: 'NonError', stack: '', message: '' },
    ]);
  });

  it('scrubs events and sets the error library up without its handlers, breadcrumbs or sessions', async () => {
    const { t } = await load();
    const libs = fakeLibraries();
    t.setupTelemetry(undefined, { libs, settings, target: new EventTarget() as unknown as Window });
    const o = libs.errorOptions!;
    expect(o).toMatchObject({
      dsn: settings.desktopDsn.replace('/1', '/2'),
      release: settings.release,
      environment: 'production',
      sendClientReports: false,
    });
    const defaults = ['InboundFilters', 'GlobalHandlers', 'Breadcrumbs', 'BrowserSession', 'Dedupe'].map((name) => ({ name }));
    const integrations = o.integrations as (list: { name: string }[]) => { name: string }[];
    expect(integrations(defaults).map((i) => i.name)).toEqual(['InboundFilters', 'Dedupe']);
    expect((o.beforeBreadcrumb as () => unknown)()).toBeNull();
    const scrubbed = (o.beforeSend as (e: object) => object)({
      message: 'm',
      request: {},
      user: { id: 1 },
      extra: {},
      breadcrumbs: [],
      transaction: '/notes/1',
      logentry: {},
      release: 'r',
      exception: { values: [{ type: 'TypeError', value: 'secret', stacktrace: { frames: [] } }] },
    });
    expect(scrubbed).toEqual({ release: 'r', exception: { values: [{ type: 'TypeError', stacktrace: { frames: [] } }] } });
  });

  it('records one page view per new deepest route, with the pattern as its path', async () => {
    const { t } = await load();
    const libs = fakeLibraries();
    const router = fakeRouter();
    t.setupTelemetry(router, { libs, settings, target: new EventTarget() as unknown as Window });
    router.resolve('/notes/$noteId');
    router.resolve('/notes/$noteId');
    router.resolve('/today');
    expect(libs.sent.filter((s) => s.kind === 'event').map((s) => (s.payload as { name: string }).name)).toEqual([
      '$pageview',
      '$pageview',
    ]);
    const sanitize = t.analyticsOptions('h').sanitize_properties as (p: Record<string, unknown>) => Record<string, unknown>;
    expect(sanitize({ $current_url: 'https://x/notes/123', $referrer: 'r', $pathname: '/notes/123', keep: 1 })).toEqual({
      keep: 1,
      $pathname: '/today',
      $current_url: '/today',
    });
  });

  it('without the analytics settings records no events and subscribes to no page views', async () => {
    const { t } = await load();
    const libs = fakeLibraries();
    const router = fakeRouter();
    const spy = vi.spyOn(router, 'subscribe');
    t.setupTelemetry(router, { libs, settings: { ...settings, analyticsKey: undefined }, target: new EventTarget() as unknown as Window });
    t.track({ name: 'sync_error' });
    expect(spy).not.toHaveBeenCalled();
    expect(libs.sent.map((s) => s.kind)).toEqual(['init-errors']);
  });
});

describe('in the desktop program', () => {
  it('mirrors the switch to the host at start and on every change', async () => {
    const host = installTestHost();
    const { t, consent } = await load();
    t.setupTelemetry(undefined, { libs: fakeLibraries(), settings, target: new EventTarget() as unknown as Window });
    await vi.waitFor(() => expect(host.desktop.shareUsage).toBe(true));
    consent.setSharingUsage(false);
    await vi.waitFor(() => expect(host.desktop.shareUsage).toBe(false));
    expect(storage.getItem('quillory.shareUsage')).toBe('off');
  });
});
