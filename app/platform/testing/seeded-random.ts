// A fixed pseudo-random sequence for tests and benchmarks: every run sees the
// same data, and a failure names an input that can be replayed.

/** Numbers in [0, 1) from `seed`: the same sequence for the same seed. */
export function seededRandom(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}
