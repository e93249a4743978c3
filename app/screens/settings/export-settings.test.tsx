// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DatabaseProvider } from '../../data/live-query';
import type { DatabaseAdapter } from '../../data/adapter';
import { toastStore, ToastHost } from '../../ui/toast';
import { ExportSettings, type ServerExportClient } from './export-settings';
import { parseServerExports, type ServerExport } from './server-exports';

const pending: ServerExport = { id: 'e1', status: 'pending', createdAt: Date.UTC(2026, 2, 11, 9) };
const ready: ServerExport = { ...pending, status: 'ready', expiresAt: Date.UTC(2026, 2, 18, 9) };

function fakeClient(answers: (ServerExport[] | undefined)[]) {
  const client = {
    list: vi.fn(async () => (answers.length > 1 ? answers.shift() : answers[0])),
    request: vi.fn(async () => true),
    download: vi.fn<ServerExportClient['download']>(async () => undefined),
  };
  return client;
}

async function show(client: ServerExportClient) {
  render(
    <DatabaseProvider db={{} as DatabaseAdapter}>
      <ExportSettings client={client} />
      <ToastHost />
    </DatabaseProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}

const requestButton = () => screen.getByRole('button', { name: /Request export|Preparing…/ }) as HTMLButtonElement;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  toastStore.set({ toasts: [] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('server exports', () => {
  it('polls every 2 s while an export is pending, and stops once it is ready', async () => {
    const client = fakeClient([[pending], [pending], [ready]]);
    await show(client);
    expect(requestButton().textContent).toBe('Preparing…');
    expect(requestButton().disabled).toBe(true);
    await advance(1999);
    expect(client.list).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(client.list).toHaveBeenCalledTimes(2);
    await advance(2000);
    expect(client.list).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('button', { name: 'Download' })).toBeTruthy();
    expect(requestButton().disabled).toBe(false);
    await advance(60_000);
    expect(client.list).toHaveBeenCalledTimes(3);
  });

  it('keeps the last list through failed polls, keeps "Request export" off, and backs off', async () => {
    const client = fakeClient([[pending], undefined, undefined, undefined, [ready]]);
    await show(client);
    const times: number[] = [];
    const start = Date.now();
    client.list.mockImplementation(async () => {
      times.push(Date.now() - start);
      return [undefined, undefined, undefined, [ready]][times.length - 1];
    });
    await advance(2000); // first failure
    expect(screen.getAllByText('Preparing…')).toHaveLength(2);
    expect(requestButton().disabled).toBe(true);
    // Each answer is drawn before the next wait starts.
    for (const wait of [2000, 4000, 8000]) await advance(wait);
    expect(times).toEqual([2000, 4000, 8000, 16000]);
    expect(screen.getByRole('button', { name: 'Download' })).toBeTruthy();
  });

  it('shows an unknown status as preparing without polling, and reports a failed request and a gone download', async () => {
    const client = fakeClient([
      [
        { ...ready, id: 'e2' },
        { ...pending, id: 'e3', status: 'queued' },
      ],
    ]);
    client.request.mockResolvedValue(false);
    await show(client);
    await advance(10_000);
    expect(client.list).toHaveBeenCalledTimes(1);
    fireEvent.click(requestButton());
    await advance(0);
    expect(client.list).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    await advance(0);
    expect(toastStore.get().toasts.map((t) => t.message)).toEqual(['Could not start the export', 'The download is no longer available']);
  });
});

describe('parseServerExports', () => {
  it('drops entries without a text id, a text status or a numeric creation time', () => {
    expect(
      parseServerExports({
        exports: [
          { id: 'a', status: 'ready', createdAt: 1, expiresAt: 2 },
          { id: 'b', status: 'pending', createdAt: 1, expiresAt: 'soon' },
          { id: 3, status: 'ready', createdAt: 1 },
          { id: 'c', createdAt: 1 },
          { id: 'd', status: 'ready', createdAt: '1' },
        ],
      }),
    ).toEqual([
      { id: 'a', status: 'ready', createdAt: 1, expiresAt: 2 },
      { id: 'b', status: 'pending', createdAt: 1 },
    ]);
    expect(parseServerExports({ exports: {} })).toBeUndefined();
  });
});
