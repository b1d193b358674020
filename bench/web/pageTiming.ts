// The page side of the Chromium benchmarks: timings left on the window for
// the runner (chromiumPage.ts) to collect.
declare global {
  interface Window {
    __benchResult?: Record<string, number[]>;
  }
}

/** Times a workload: one warm-up, then the rounds in ms. */
export function timeRounds(run: () => void, rounds = 5): number[] {
  run();
  const out: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    out.push(performance.now() - start);
  }
  return out;
}
