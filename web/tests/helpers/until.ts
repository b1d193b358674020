/** Polls without timers, so fake timers only move when a test moves them. */
export async function until(
  check: () => boolean | Promise<boolean>,
  timeoutMs = 15000,
): Promise<void> {
  const deadline = performance.now() + timeoutMs;
  while (!(await check())) {
    if (performance.now() > deadline) throw new Error(`timed out waiting for ${String(check)}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}
