// Puts a small planner into an account through the local service, as another
// device would: an area, a repeating event, two events today, two tasks and a note.
// Usage: tsx tests/calendar/seed.mts <service origin> <e-mail> <IANA zone>
// (the service runs with QUILLORY_TEST_MINT=1). Ends once the service has
// acknowledged every change.
import { eventToRow, newEvent, newTask, taskToRow } from '../../app/data/records';
import { addDays, todayInZone, toEpochMs } from '../../app/time/time';
import { startAccountDevice } from './device.mts';
import { scaled } from '../support/wait';

const [origin, email, zone] = process.argv.slice(2);
if (!origin || !email || !zone) throw new Error('usage: seed.mts <origin> <email> <zone>');

const device = await startAccountDevice({ origin, email, deviceId: 'seed-device' });
try {
  const { window } = device;
  const now = Date.now();
  const today = todayInZone(now, zone);
  const at = (date: string, time: string) => toEpochMs(date, time, zone);
  const area = {
    id: '0190f5a4-0000-7000-8000-00000000a201',
    created_at: now,
    updated_at: now,
    name: 'Work',
    color: 'green',
    sort_key: '1',
  };
  const weekly = newEvent({
    title: 'Team sync',
    areaId: area.id,
    timing: { kind: 'timed', start: at(addDays(today, -14), '10:00'), end: at(addDays(today, -14), '11:00'), timeZone: zone },
    recurrence: 'FREQ=DAILY;INTERVAL=2',
    now,
  });
  const lunch = newEvent({
    title: 'Lunch',
    timing: { kind: 'timed', start: at(today, '12:00'), end: at(today, '13:00'), timeZone: zone },
    now,
  });
  const review = newEvent({
    title: 'Design review',
    areaId: area.id,
    timing: { kind: 'timed', start: at(today, '12:30'), end: at(today, '14:00'), timeZone: zone },
    now,
  });
  const report = newTask({ title: 'Write report', due: { kind: 'date', date: today }, now });
  const rent = newTask({ title: 'Pay rent', due: { kind: 'date', date: addDays(today, 2) }, now });
  await window.engine.write([
    { table: 'areas', row: area },
    { table: 'events', row: eventToRow(weekly) },
    { table: 'events', row: eventToRow(lunch) },
    { table: 'events', row: eventToRow(review) },
    { table: 'tasks', row: taskToRow(report) },
    { table: 'tasks', row: taskToRow(rent) },
    {
      table: 'notes',
      row: {
        id: '0190f5a4-0000-7000-8000-00000000e201',
        created_at: now,
        updated_at: now,
        title: 'Weekly plan',
        pinned: 0,
        source: 'local',
      },
    },
  ] as never);
  const deadline = Date.now() + scaled(30_000);
  for (;;) {
    const [{ n }] = (await window.db.query('SELECT COUNT(*) AS n FROM outbox', [])) as { n: number }[];
    if (n === 0) break;
    if (Date.now() > deadline) throw new Error('the service did not take the changes');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
} finally {
  await device.stop();
}
