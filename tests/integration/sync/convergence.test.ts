// The randomized convergence run (see convergence.ts) for a few fixed seeds.
// QUILLORY_CONVERGENCE_SEEDS replays chosen ones ("7" or "3,9,12") or runs a
// range ("1-40", as `make soak` does).
import { describe, expect, it } from 'vitest';
import { runConvergence } from './convergence';

function seedsFrom(text: string | undefined): number[] {
  if (!text) return [1, 2, 5, 10];
  const range = /^(\d+)-(\d+)$/.exec(text.trim());
  if (range) {
    const seeds: number[] = [];
    for (let seed = Number(range[1]); seed <= Number(range[2]); seed++) seeds.push(seed);
    return seeds;
  }
  return text.split(',').map((s) => Number(s.trim()));
}

const seeds = seedsFrom(process.env.QUILLORY_CONVERGENCE_SEEDS);

describe('convergence under faults', () => {
  it.each(seeds)(
    'three devices converge, losing no write (seed %i)',
    async (seed) => {
      try {
        const summary = await runConvergence({ seed });
        expect(summary.writes).toBeGreaterThan(0);
      } catch (error) {
        console.error(
          `convergence seed ${seed} failed; replay with QUILLORY_CONVERGENCE_SEEDS=${seed} npm test -w tests/integration -- convergence`,
        );
        throw error;
      }
    },
    240_000,
  );
});
