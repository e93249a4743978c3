import { describe, expect, it, vi } from 'vitest';
import { expandRuleWall, keptEngine } from './engine';

const wall = (text: string) => Date.parse(`${text}Z`);

describe('expandRuleWall', () => {
  it('asks the engine once for a window it was asked before, and keeps its answer from callers that change theirs', () => {
    const rule = 'FREQ=WEEKLY;BYDAY=MO,WE';
    const start = wall('2026-01-05T09:00:00');
    const between = vi.spyOn(keptEngine(rule, start), 'between');
    const march = [wall('2026-03-01T00:00:00'), wall('2026-03-31T23:59:59')] as const;
    const first = expandRuleWall(rule, start, ...march);
    expect(first).toHaveLength(9);
    first.length = 0;
    const again = expandRuleWall(rule, start, ...march);
    expect(again).toHaveLength(9);
    again.length = 0;
    expect(expandRuleWall(rule, start, ...march)).toHaveLength(9);
    expect(between).toHaveBeenCalledTimes(1);
    // Another window is the engine's to answer.
    expect(expandRuleWall(rule, start, march[0], wall('2026-03-07T23:59:59'))).toEqual([
      wall('2026-03-02T09:00:00'),
      wall('2026-03-04T09:00:00'),
    ]);
    expect(between).toHaveBeenCalledTimes(2);
  });
});
