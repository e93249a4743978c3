// @vitest-environment jsdom
// Opening an area's page again: what it reads of the events, and what it works out again.
import { render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { newEvent } from '../../data/records';
import { recordQueries } from '../../data/testing/recorded-queries';
import { ServicesProvider } from '../../sync/services';
import { expandEvents } from '../../time/expand';
import { timed } from '../../time/testing';
import { newArea } from '../areas/areas';
import { plannerForEachTest } from '../testing/planner';
import { AreaPage } from './area-page';

// Counts the expansions while working them out as ever.
vi.mock('../../time/expand', async (original) => {
  const actual = await original<typeof import('../../time/expand')>();
  return { ...actual, expandEvents: vi.fn(actual.expandEvents) };
});

const zone = 'Europe/Berlin';
const testPlanner = plannerForEachTest(zone);

it('opened again reads only the events changed while it was closed, works out nothing when none did, and reads all after another window’s change', async () => {
  const planner = testPlanner();
  const main = await planner.openWindow('main');
  const work = newArea('Work', 'blue', Date.now());
  await main.save.areas([work]);
  const standup = newEvent({
    title: 'Standup',
    areaId: work.id,
    timing: timed('2026-03-02 09:30', '2026-03-02 09:45', zone),
    recurrence: 'FREQ=WEEKLY',
    now: Date.now(),
  });
  const lunch = newEvent({ title: 'Lunch', areaId: work.id, timing: timed('2026-03-12 12:00', '2026-03-12 13:00', zone), now: Date.now() });
  await main.save.events([standup, lunch]);
  const { db, sent } = recordQueries(main.db);
  const eventReads = () => sent.filter((q) => / FROM events /.test(q.sql));
  const opened = async (...titles: string[]) => {
    sent.length = 0;
    vi.mocked(expandEvents).mockClear();
    const view = render(
      <ServicesProvider services={{ db, sync: main.engine }}>
        <AreaPage areaId={work.id} />
      </ServicesProvider>,
    );
    for (const title of titles) await screen.findByText(title);
    return view;
  };
  (await opened('Standup', 'Lunch')).unmount();

  (await opened('Standup', 'Lunch')).unmount();
  expect(eventReads()).toEqual([]);
  expect(expandEvents).not.toHaveBeenCalled();

  // Moved to no area while the page was closed: read again alone, and gone from the list.
  await main.save.events([{ ...lunch, title: 'Brunch', updatedAt: lunch.updatedAt + 1 }]);
  await main.save.events([{ ...standup, areaId: undefined, updatedAt: standup.updatedAt + 1 }]);
  const moved = await opened('Brunch');
  expect(screen.queryByText('Standup')).toBeNull();
  moved.unmount();
  expect(eventReads().length).toBeGreaterThan(0);
  for (const read of eventReads()) {
    expect(read.sql).toMatch(/ WHERE id IN \(\?, \?\)/);
    expect(read.params.slice(0, 2).sort()).toEqual([lunch.id, standup.id].sort());
  }

  const other = await planner.openWindow('other');
  await other.save.events([
    newEvent({ title: 'Review', areaId: work.id, timing: timed('2026-03-13 10:00', '2026-03-13 11:00', zone), now: Date.now() }),
  ]);
  const view = await opened('Review', 'Brunch');
  expect(eventReads().some((q) => !/ id IN /.test(q.sql))).toBe(true);
  view.unmount();
});
